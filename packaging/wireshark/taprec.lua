-- taprec.lua: how Wireshark and tshark show taprec's pcapng recordings.
--
-- taprec writes one interface a port (COM1, whose bytes it tags R, is
-- interface 0; COM2, tagged T, interface 1) and a packet a burst: the
-- line's bytes as they came, nothing around them, under link type USER0
-- (147; docs/pcapng.md says why).  This dissector takes that link type:
-- each packet's port, its tag and its bytes, and, where the bytes are
-- whole KWP 2000 frames (ISO 14230: format byte, addresses, length,
-- data, the sum of the bytes before it as checksum), each frame with its
-- header, service and checksum.  Bytes that are not whole frames are shown
-- as bytes only, never guessed at.
--
-- The package installs it in Wireshark's global Lua plugin folder
-- (/usr/lib/<multiarch>/wireshark/plugins); from the source tree,
-- tshark -X lua_script:packaging/wireshark/taprec.lua loads it the same
-- way.

local taprec = Proto("taprec", "taprec serial line recording")

local f = {
    port = ProtoField.string("taprec.port", "Port"),
    tag = ProtoField.string("taprec.tag", "Direction (tag)"),
    length = ProtoField.uint32("taprec.length", "Length"),
    bytes = ProtoField.bytes("taprec.bytes", "Bytes", base.SPACE),
    frame = ProtoField.bytes("taprec.kwp", "KWP 2000 frame", base.SPACE),
    format = ProtoField.uint8("taprec.kwp.format", "Format byte", base.HEX),
    addressing = ProtoField.string("taprec.kwp.addressing", "Addressing"),
    target = ProtoField.uint8("taprec.kwp.target", "Target", base.HEX),
    source = ProtoField.uint8("taprec.kwp.source", "Source", base.HEX),
    datalen = ProtoField.uint8("taprec.kwp.length", "Data length"),
    sid = ProtoField.uint8("taprec.kwp.sid", "Service id", base.HEX),
    service = ProtoField.string("taprec.kwp.service", "Service"),
    side = ProtoField.string("taprec.kwp.side", "Sent by"),
    data = ProtoField.bytes("taprec.kwp.data", "Data", base.SPACE),
    checksum = ProtoField.uint8("taprec.kwp.checksum", "Checksum", base.HEX),
    checksum_ok = ProtoField.bool("taprec.kwp.checksum_ok", "Checksum good"),
}
taprec.fields = {}
for _, v in pairs(f) do table.insert(taprec.fields, v) end

local interface_id = Field.new("frame.interface_id")

-- Wireshark's Lua has no bit operators of its own before 5.3: its bit
-- library does them in every version.
local band, rshift = bit.band, bit.rshift

-- Request service ids of KWP 2000; a positive response is id + 0x40.
local services = {
    [0x10] = "StartDiagnosticSession", [0x11] = "EcuReset",
    [0x12] = "ReadFreezeFrameData", [0x13] = "ReadDiagnosticTroubleCodes",
    [0x14] = "ClearDiagnosticInformation",
    [0x17] = "ReadStatusOfDiagnosticTroubleCodes",
    [0x18] = "ReadDTCByStatus", [0x1A] = "ReadEcuIdentification",
    [0x20] = "StopDiagnosticSession", [0x21] = "ReadDataByLocalIdentifier",
    [0x22] = "ReadDataByCommonIdentifier", [0x23] = "ReadMemoryByAddress",
    [0x26] = "SetDataRates", [0x27] = "SecurityAccess",
    [0x2C] = "DynamicallyDefineLocalIdentifier",
    [0x2E] = "WriteDataByCommonIdentifier",
    [0x2F] = "InputOutputControlByCommonIdentifier",
    [0x30] = "InputOutputControlByLocalIdentifier",
    [0x31] = "StartRoutineByLocalIdentifier",
    [0x32] = "StopRoutineByLocalIdentifier",
    [0x33] = "RequestRoutineResultsByLocalIdentifier",
    [0x34] = "RequestDownload", [0x35] = "RequestUpload",
    [0x36] = "TransferData", [0x37] = "RequestTransferExit",
    [0x38] = "StartRoutineByAddress", [0x39] = "StopRoutineByAddress",
    [0x3A] = "RequestRoutineResultsByAddress",
    [0x3B] = "WriteDataByLocalIdentifier", [0x3D] = "WriteMemoryByAddress",
    [0x3E] = "TesterPresent", [0x81] = "StartCommunication",
    [0x82] = "StopCommunication", [0x83] = "AccessTimingParameters",
    [0x85] = "ControlDTCSetting", [0x86] = "ResponseOnEvent",
}

local function service_name(sid)
    if sid == 0x7F then return "NegativeResponse" end
    local name = services[band(sid, 0xBF)] -- bit 6 clear: the request's id
    if not name then return string.format("service %02X", sid) end
    if band(sid, 0x40) ~= 0 then return name .. " positive response" end
    return name
end

local addressing_names = { [0] = "none", [1] = "CARB", [2] = "physical",
                           [3] = "functional" }

-- The size of the KWP 2000 frame that starts at `at` if its bytes are all
-- there and its checksum is good; nil otherwise.  A CARB header gives no
-- length, so such bytes are never taken for a frame here.
local function frame_size(tvb, at, n)
    local fmt = tvb(at, 1):uint()
    local mode = rshift(fmt, 6)
    if mode == 1 then return nil end
    local header = 1 + (mode == 0 and 0 or 2)
    local length = band(fmt, 0x3F)
    if length == 0 then
        if at + header >= n then return nil end
        length = tvb(at + header, 1):uint()
        header = header + 1
        if length == 0 then return nil end
    end
    local size = header + length + 1
    if at + size > n then return nil end
    local sum = 0
    for k = at, at + size - 2 do sum = sum + tvb(k, 1):uint() end
    if band(sum, 0xFF) ~= tvb(at + size - 1, 1):uint() then return nil end
    return size, header, length
end

-- The packet's bytes as whole frames, or nil when they are not.
local function frames_of(tvb)
    local n = tvb:len()
    local out, at = {}, 0
    while at < n do
        local size, header, length = frame_size(tvb, at, n)
        if not size then return nil end
        table.insert(out, { at = at, size = size, header = header,
                            length = length })
        at = at + size
    end
    return out
end

function taprec.dissector(tvb, pinfo, tree)
    local id = interface_id()
    local com = (id and id.value == 1) and 2 or 1
    local tag = com == 1 and "R" or "T"
    local n = tvb:len()
    pinfo.cols.protocol = "taprec"
    local root = tree:add(taprec, tvb(), "taprec: COM" .. com .. " (" .. tag ..
                          "), " .. n .. " byte" .. (n == 1 and "" or "s"))
    root:add(f.port, "COM" .. com)
    root:add(f.tag, tag .. (com == 1 and " (COM1)" or " (COM2)"))
    root:add(f.length, n)
    if n == 0 then return end
    root:add(f.bytes, tvb())
    local info = "COM" .. com .. " " .. tag
    local frames = frames_of(tvb)
    if not frames then
        pinfo.cols.info = info .. " " .. tostring(tvb():bytes()):lower()
        return
    end
    pinfo.cols.protocol = "KWP2000"
    for _, fr in ipairs(frames) do
        local t = root:add(f.frame, tvb(fr.at, fr.size))
        local fmt = tvb(fr.at, 1):uint()
        t:add(f.format, tvb(fr.at, 1))
        t:add(f.addressing, tvb(fr.at, 1), addressing_names[rshift(fmt, 6)])
        local p = fr.at + 1
        if rshift(fmt, 6) ~= 0 then
            t:add(f.target, tvb(p, 1))
            t:add(f.source, tvb(p + 1, 1))
            p = p + 2
        end
        if band(fmt, 0x3F) == 0 then
            t:add(f.datalen, tvb(p, 1))
            p = p + 1
        else
            t:add(f.datalen, tvb(fr.at, 1), fr.length)
        end
        local sid = tvb(p, 1):uint()
        local name = service_name(sid)
        if sid == 0x7F and fr.length >= 3 then
            name = string.format("NegativeResponse to %s, code %02X",
                                 service_name(tvb(p + 1, 1):uint()),
                                 tvb(p + 2, 1):uint())
        end
        t:add(f.sid, tvb(p, 1))
        t:add(f.service, tvb(p, 1), name)
        t:add(f.side, tvb(p, 1),
              (band(sid, 0x40) ~= 0) and "the unit (a response)"
                                 or "the tester (a request)")
        t:add(f.data, tvb(p, fr.length))
        t:add(f.checksum, tvb(fr.at + fr.size - 1, 1))
        t:add(f.checksum_ok, tvb(fr.at + fr.size - 1, 1), true)
        t:append_text(": " .. name)
        info = info .. " " .. name
    end
    pinfo.cols.info = info
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, taprec)

-- Modbus RTU frames, a packet each, under link type USER1 (148): taprec's
-- modbus-pcapng format.  Each packet's direction is in its flags (a
-- request outbound, from the master; an answer inbound) and in its
-- comment ("taprec modbus request", "... answer", a "?" after the role
-- where taprec guessed it on one port).  The frame goes on to Wireshark's
-- own Modbus RTU dissector (mbrtu) with the direction as ports: the
-- slave's side is port 502.  Wireshark tells a request from an answer by
-- those ports when its Modbus RTU port preference is 502
-- (-o mbrtu.tcp.port:502); without it, by the frame's shape alone, and a
-- single write's echo (functions 05, 06, 08) stays unclassified.
local taprec_mb = Proto("taprec_mb", "taprec Modbus RTU frame")
local mf = {
    port = ProtoField.string("taprec_mb.port", "Port"),
    role = ProtoField.string("taprec_mb.role", "Sent by"),
    guessed = ProtoField.bool("taprec_mb.guessed", "Role guessed on one port"),
}
taprec_mb.fields = {mf.port, mf.role, mf.guessed}
local mbrtu = Dissector.get("mbrtu")
local direction = Field.new("frame.packet_flags_direction")
local comment = Field.new("frame.comment")
local interface = Field.new("frame.interface_id")
local kSlavePort, kMasterPort = 502, 50200

function taprec_mb.dissector(tvb, pinfo, tree)
    local d = direction()
    local answer = d ~= nil and d.value == 1
    local c = comment()
    local guessed = c ~= nil and tostring(c.value):find("?", 1, true) ~= nil
    local t = tree:add(taprec_mb, tvb(), "taprec Modbus RTU frame")
    local i = interface()
    t:add(mf.port, (i ~= nil and i.value == 1) and "COM2" or "COM1")
    t:add(mf.role, answer and "a slave (an answer)" or "the master (a request)")
    t:add(mf.guessed, guessed)
    if answer then
        pinfo.src_port, pinfo.dst_port = kSlavePort, kMasterPort
    else
        pinfo.src_port, pinfo.dst_port = kMasterPort, kSlavePort
    end
    return mbrtu:call(tvb, pinfo, tree)
end

DissectorTable.get("wtap_encap"):add(encaps.USER1, taprec_mb)
