BrondalStatsDB = {
	["dataVersion"] = 3,
	["chars"] = {
		["Player-1-0A"] = {
			["name"] = "Th\195\169o",
			["gold"] = -12.5e3,
			{
				0x1F, -- [1]
				[[long
string]], -- [2]
			}, -- [1]
		},
	},
}
