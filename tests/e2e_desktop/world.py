"""What the site holds of the game tree of tests/e2e_game_tree.cpp before and after each upload, what it
must receive, and the game's own save of a new fishing catch."""

import json
import os

ALDRIC = "Player-1-0A0A0A01"  # new stats session and segment, changed guild document, a new catch
BRYN = "Player-1-0A0A0A02"    # the site has all of him
CAEL = "Player-1-0A0A0A03"    # fishes; unknown to the site
BORIN = "Player-4-00AB12CD"   # classic era, another group
BATTLETAG = "Aldric#1234"

# Sync states by source, one per accepted upload of that source.
SYNC_STATES = {
    "stats": [
        {"characters": {ALDRIC: {"lastSessionStart": 1797271200, "sessions": 12, "lastSegmentEnd": 1797272000,
                                 "lastSegmentId": "seg-9"},
                        BRYN: {"lastSessionStart": 1797100000, "lastSegmentEnd": None}}},
        {"characters": {ALDRIC: {"lastSessionStart": 1797364800, "sessions": 13, "lastSegmentEnd": 1797365700,
                                 "lastSegmentId": "seg-10"},
                        BRYN: {"lastSessionStart": 1797100000, "lastSegmentEnd": None}}},
    ],
    "guild": [
        {"characters": {BRYN: {"updated": 1797000000}}, "v": 2},
        {"characters": {ALDRIC: {"updated": 1797365100}, BRYN: {"updated": 1797000000}}, "v": 2},
    ],
    "fishing": [
        {"characters": {ALDRIC: {"lastCatchID": 2, "name": "Aldric"}}},
        {"characters": {ALDRIC: {"lastCatchID": 3, "name": "Aldric"}, CAEL: {"lastCatchID": 1, "name": "Cael"}}},
        {"characters": {ALDRIC: {"lastCatchID": 4, "name": "Aldric"}, CAEL: {"lastCatchID": 1, "name": "Cael"}}},
    ],
}

UPLOAD_PATHS = {"/api/uploads": "stats", "/api/guild/uploads": "guild", "/api/fishing/uploads": "fishing"}


def write_sync_states(folder):
    os.makedirs(os.path.join(folder, "sync"), exist_ok=True)
    for source, states in SYNC_STATES.items():
        for index, state in enumerate(states):
            with open(os.path.join(folder, "sync", f"{source}.{index}.json"), "w", encoding="utf-8") as out:
                json.dump(state, out)


def new_items(source, body):
    """{guid: the items of that character that the payload carries}, by the source's own item kind."""
    found = {}
    for character in body["characters"]:
        if source == "stats":
            guid = character["character"]["guid"]
            found[guid] = {"sessions": [s["startTime"] for s in character.get("sessions", [])],
                           "segments": [s["t1"] for s in character.get("segments", [])]}
        elif source == "guild":
            guid = character["character"]["guid"]
            found[guid] = {"updated": character.get("updated")}
        else:
            found[character["guid"]] = {"catches": [c["id"] for c in character.get("catches", [])]}
    return found


# What the site must get from the upload of the retail group: only what it lacked.
RETAIL_UPLOAD = {
    "stats": {ALDRIC: {"sessions": [1797364800], "segments": [1797365700]}},
    "guild": {ALDRIC: {"updated": 1797365100}},
    "fishing": {ALDRIC: {"catches": [3]}, CAEL: {"catches": [1]}},
}
# And from the automatic upload after the game saved one more catch; a fishing file's payload carries
# each of its characters, those without a new catch too.
AUTO_UPLOAD = {"fishing": {ALDRIC: {"catches": [4]}, CAEL: {"catches": []}}}

NEW_CATCH = """				{
					["id"] = 4,
					["time"] = 1797452000,
					["itemID"] = 6361,
					["quantity"] = 1,
					["mapID"] = 1429,
					["subzone"] = "Goldshire",
					["x"] = 0.43,
					["y"] = 0.66,
					["skill"] = 76,
				}, -- [4]
"""


def save_new_catch(fishing_file):
    """Saves the fishing file as the game does on logout: the old file becomes the .bak beside it and the
    new one is written in its place, with Aldric's next catch."""
    with open(fishing_file, encoding="utf-8") as old:
        text = old.read()
    marker = "\t\t\t\t}, -- [3]\n"
    if marker not in text or '["nextCatchID"] = 4,' not in text:
        raise AssertionError("the game tree's fishing file is not the one this run knows")
    text = text.replace(marker, marker + NEW_CATCH, 1).replace('["nextCatchID"] = 4,', '["nextCatchID"] = 5,', 1)
    os.replace(fishing_file, fishing_file + ".bak")
    with open(fishing_file, "w", encoding="utf-8") as new:
        new.write(text)
