-- Tells: the tells this connection heard, shown in the plugin's panel. The trigger in plugin.json
-- calls heard(); the panel asks for the list when it connects and clears it with its button.

local kept = 50
local tells = {}

local function show()
  Panel.send({ tells = tells })
end

-- A global, so that the trigger's code, which runs in this plugin's Lua state, can call it.
function heard(who, said)
  tells[#tells + 1] = { who = who, said = said }
  if #tells > kept then table.remove(tells, 1) end
  Note(T('heard', { who = who }))
  show()
end

Panel.on(function(message)
  if type(message) ~= 'table' then return end
  if message.clear then tells = {} end
  show()
end)
