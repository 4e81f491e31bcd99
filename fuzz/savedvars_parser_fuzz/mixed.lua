A = {[1]="a", "b", [2.0]=nil, [0.5]=true, [-inf]=1, x = { y = { z = {} } }}; B = nan C = - 0x10
--[==[ comment ]==]
D = "\x41\z   \065\
" E = {nil, 5, n = nil}
