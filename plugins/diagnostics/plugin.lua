-- Pages the diagnostics ring to the panel. The panel asks with {after = n}, the sequence number
-- of the newest record it holds; the answer repeats n, so the panel can tell it from answers to
-- older requests, and says whether more records are waiting.

-- Records per answer, halved while the message is too large for the panel channel.
local page_size = 50

local function wanted(message)
  if type(message) ~= "table" then return nil end
  local after = message.after
  if math.type(after) == "float" then after = math.tointeger(after) end
  if math.type(after) ~= "integer" or after < 0 then return nil end
  return after
end

Panel.on(function(message)
  local after = wanted(message)
  if after == nil then return end
  local records = Diag(after)
  local count = math.min(page_size, #records)
  while true do
    local page = {}
    for i = 1, count do page[i] = records[i] end
    local sent = pcall(Panel.send, {after = after, records = page, more = count < #records})
    if sent or count <= 1 then return end
    count = count // 2
  end
end)
