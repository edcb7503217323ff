#!/usr/bin/env python3
# Writes the factory files of resources/DefaultData: the game-mode lists, the game-mode profiles (one element
# per device of the device option table) and the built-in light names. Run by hand after a change here:
#   python3 resources/tools/make_default_data.py resources/DefaultData
# The key codes are the factory codes of the keyboards and mice (logical key order).
import json, sys, os
out = sys.argv[1]
KB, MS, PAD, CAM, HUB = 'kb', 'ms', 'pad', 'cam', 'hub'
# Element index -> (kind, pid) from the device option table (element 0 the host keyboard, 1 the host mouse).
rows = [(KB,0),(MS,0),(PAD,0),(CAM,0),(HUB,0),(PAD,0),(MS,0x1193),(MS,0x1215),(KB,0),(KB,0x1205),
        (MS,0x1252),(KB,0),(MS,0x1253),(MS,0x1210),(KB,0x1269),(MS,0x1270),(KB,0x1268),(MS,0x1275),
        (KB,0x1278),(MS,0x1204),(KB,0x1296),(MS,0x1310),(CAM,0x1300),(CAM,0x1299),(MS,0x1288)]
# LEDs per element: a device without LEDs gets no light names.
led_count = [1,1,15,1,12,15,19,12,126,126,15,126,15,19,126,19,126,15,126,19,126,15,0,1,6]

KBTABLE = "20 00 29;20 00 3A;20 00 3B;20 00 3C;20 00 3D;20 00 3E;20 00 3F;20 00 40;20 00 41;20 00 42;20 00 43;20 00 44;20 00 45;20 00 46;20 00 47;20 00 48;A0 03 00;A0 24 00;20 00 00;20 00 00;20 00 00;20 00 35;20 00 1E;20 00 1F;20 00 20;20 00 21;20 00 22;20 00 23;20 00 24;20 00 25;20 00 26;20 00 27;20 00 2D;20 00 2E;20 00 2A;20 00 49;20 00 4A;20 00 4B;20 00 53;20 00 54;20 00 55;20 00 56;20 00 2B;20 00 14;20 00 1A;20 00 08;20 00 15;20 00 17;20 00 1C;20 00 18;20 00 0C;20 00 12;20 00 13;20 00 2F;20 00 30;20 00 31;20 00 4C;20 00 4D;20 00 4E;20 00 5F;20 00 60;20 00 61;20 00 00;20 00 39;20 00 04;20 00 16;20 00 07;20 00 09;20 00 0A;20 00 0B;20 00 0D;20 00 0E;20 00 0F;20 00 33;20 00 34;20 00 28;20 00 5C;20 00 5D;20 00 5E;20 00 8A;20 00 8B;20 00 90;20 00 91;20 00 88;20 02 00;20 00 1D;20 00 1B;20 00 06;20 00 19;20 00 05;20 00 11;20 00 10;20 00 36;20 00 37;20 00 38;20 20 00;20 00 52;20 00 59;20 00 5A;20 00 5B;20 00 87;20 00 89;20 00 64;20 00 85;20 00 32;20 01 00;20 08 00;20 04 00;20 00 2C;20 40 00;A0 01 00;20 00 65;20 10 00;20 00 50;20 00 51;20 00 4F;20 00 62;20 00 63;20 00 58;20 00 57;D0 A2 01;D0 A2 02;D0 A2 03;D0 A2 04;D0 A2 05;20 80 00"
MS_1310 = "10 01 00;10 02 00;10 04 00;13 01 00;13 02 00;13 03 00;A0 03 00;16 90 01;10 10 01;10 08 01;D0 01 00;D0 02 00;20 00 5C;20 00 59;10 10 00;20 00 5D;20 00 5A;10 08 00;20 00 5E;20 00 5B;30 23 02;00 00 00"
MS_OTHER = "10 01 00;10 02 00;10 04 00;10 10 00;10 08 00;13 01 00;13 02 00;13 03 00;A0 03 00;16 90 01;10 10 01;10 08 01;30 23 02;D0 01 00;D0 02 00;20 00 59;20 00 5A;20 00 5B;20 00 5C;20 00 5D;20 00 5E;00 00 00"
def codes(table):
    res = []
    for t in table.split(';'):
        a, b, c = (int(x, 16) for x in t.split())
        res.append((a << 16) | (b << 8) | c)
    return res
assert len(codes(KBTABLE)) == 126 and len(codes(MS_1310)) == 22 and len(codes(MS_OTHER)) == 22

def key_list(cs):
    return [{"Assignment": c, "DefaultAssignment": c} for c in cs]

def light_info(mode, rgb, light=4, speed=1, direction=0, multi=0):
    return {"SelectItem": mode, "Light": light, "Speed": speed, "Direction": direction,
            "MultiColor": multi, "Red": rgb[0], "Green": rgb[1], "Blue": rgb[2]}

STAGE_COLOURS = [(255,0,0),(0,255,0),(0,0,255),(255,255,0),(0,255,255),(255,0,255)]
def dpi_stages(pid, active):
    if pid in (0x1193, 0x1204):   # highest index 20: 4200 DPI
        dpis = [400, 800, 1600, 2400, 3200, 4000]
    elif pid == 0x1210:           # highest index 35: 7200 DPI
        dpis = [400, 800, 1600, 3200, 4800, 7200]
    elif pid == 0:                # the host mouse holds its DPI
        dpis = [400, 800, 1600, 3200, 6400, 12000]
    else:
        dpis = [400, 800, 1600, 3200, 6400, 7200]
    # A listed mouse holds codes: (code + 1) x 200 DPI.
    values = dpis if pid == 0 else [d // 200 - 1 for d in dpis]
    return {"StageActive": active, "StageDPIs": [
        {"StageActive": 1, "StageXY": 0, "StageDPIX": d, "StageDPIY": d,
         "StageColorR": c[0], "StageColorG": c[1], "StageColorB": c[2]} for d, c in zip(values, STAGE_COLOURS)]}

WEBCAM = {"Brightness": 0, "Contrast": 32, "Saturation": 64, "Hue": 0, "BacklightCompensation": 1,
          "Sharpness": 3, "Gamma": 100, "ColorEnable": 1, "WhiteBalance": 4600, "Focus": 0, "Gain": 0,
          "AutoWhiteBalance": 1, "AutoFocus": 1, "Antiflish0": 1, "MicorScroll": 0, "DeviceLight": 0,
          "VideoFix": 0, "CoolWarmTone": 0}

# Per game: (keyboard mode, mouse mode, pad mode, colour, brightness, speed, multicolour, active DPI stage)
def element(index, g):
    kind, pid = rows[index]
    rgb = g['rgb']
    if kind == KB:
        return {"LightInfo": light_info(g['kb'], rgb, g['light'], g['speed'], 0, g['multi']), "LightList": [],
                "KeyList": key_list(codes(KBTABLE)),
                "SystemStages": {"Repeat": 31, "RepeatDelay": 1, "Key6Flag": 0, "PollingRate": 0, "WFlag": 0, "WinFlag": 0}}
    if kind == MS:
        return {"LightInfo": light_info(g['ms'], rgb, g['light'], g['speed'], 0, g['multi']), "LightList": [],
                "KeyList": key_list(codes(MS_1310 if pid == 0x1310 else MS_OTHER)),
                "SystemStages": {"DoubleClickTime": 500, "MouseSpeed": 10, "PointerPrecision": 1,
                                 "ScorllPage": 0, "WheelScorlllinse": 3},
                "ReportStages": {"StageActive": 0},
                "DPIStages": dpi_stages(pid, g['stage']), "CorrectInfo": []}
    if kind == PAD:
        return {"LightInfo": light_info(g['pad'], rgb, g['light'], g['speed'], 0, g['multi']), "LightList": []}
    if kind == HUB:
        return {"LightInfo": light_info(g['hub'], rgb, g['light'], g['speed'], 0, g['multi']), "LightList": []}
    return {"LightInfo": light_info(1, rgb, g['light'], 0, 0, 0), "LightList": [], "SystemStages": dict(WEBCAM)}

def profile(g, extra=None):
    doc = {"Device": [element(i, g) for i in range(len(rows))],
           "SynchroLight": {"LightInfo": {"SelectItem": 0, "Light": 3, "Speed": 1, "MultiColor": True,
                                          "Red": g['rgb'][0], "Green": g['rgb'][1], "Blue": g['rgb'][2]},
                            "deviceinfo": [{"SynchroFlags": False} for _ in range(len(rows))]}}
    if extra: doc.update(extra)
    return doc

def game(kb, ms, pad, hub, rgb, light=4, speed=1, multi=0, stage=1):
    return dict(kb=kb, ms=ms, pad=pad, hub=hub, rgb=rgb, light=light, speed=speed, multi=multi, stage=stage)

# Modes: keyboard 0 breathing, 1 static, 7 spectrum, 5 column wave, 3 ripple; mouse 0 wave, 2 breathing,
# 3 static, 5 spectrum; pad 0 breathing, 1 static, 3 wave, 4 spectrum; hub 0..4 likewise.
GAMES = [
    ("Default_Game1", "Shooter", (229, 56, 59), game(1, 3, 1, 1, (229, 56, 59), stage=2)),
    ("Default_Game2", "Battle arena", (52, 120, 246), game(3, 2, 0, 0, (52, 120, 246), stage=1)),
    ("Default_Game3", "Role-playing", (155, 81, 224), game(0, 2, 0, 0, (155, 81, 224), speed=0, stage=1)),
    ("Default_Game4", "Racing", (255, 149, 0), game(5, 0, 3, 3, (255, 149, 0), speed=2, multi=1, stage=3)),
    ("Default_Game5", "Office", (245, 245, 245), game(1, 3, 1, 1, (245, 245, 245), light=2, stage=1)),
]

def info(uuid, name, rgb, position):
    return {"game_uuid": uuid, "game_mode": name, "AppLink": 0, "AppPath": "", "AppName": "",
            "GameImagePath": "gamemode/no_image.png", "GamePosition": position,
            "GameLEDColourRed": rgb[0], "GameLEDColourGreen": rgb[1], "GameLEDColourBlue": rgb[2]}

def save(name, value):
    with open(os.path.join(out, name), 'w', encoding='utf-8', newline='\r\n') as f:
        json.dump(value, f, ensure_ascii=False, indent=3, sort_keys=True)
        f.write('\n')

save("brenx_gm.config", {"gamemodeinfo": [info(u, n, c, 1) for u, n, c, _ in GAMES], "GmHardwareSelectIndex": 0})
for i, (u, n, c, g) in enumerate(GAMES):
    extra = {"24GLight": 1} if i == 0 else None
    save(u + ".json", profile(g, extra))

# Template of a new software game: calm static light in the program's accent colour.
save("DefaultGame.json", profile(game(1, 3, 1, 1, (229, 56, 59))))

HW = {"KeyValueList": [{"value": 10}, {"value": 9}, {"value": 7}],
      "KeyValueList1": [{"value": 8}, {"value": 9}, {"value": 7}],
      "KeyValueList2": [{"value": 8}, {"value": 9}, {"value": 7}]}
save("Default7604Game.json", profile(game(1, 3, 1, 1, (229, 56, 59)), HW))
save("brenx_gm_7604.config", {"gamemodeinfo": [info("Hardware_Game1", "Onboard", (229, 56, 59), 0)],
                              "GmHardwareSelectIndex": 0})

SPECIAL = [("smart_eyes", "Razov Iriz", (0, 200, 160), game(0, 2, 0, 0, (0, 200, 160), light=3, speed=0)),
           ("special_game_mode1", "Sniper", (255, 0, 0), game(1, 3, 1, 1, (255, 0, 0), stage=0)),
           ("special_game_mode2", "Night", (255, 120, 40), game(0, 2, 0, 0, (255, 120, 40), light=1, speed=0)),
           ("special_game_mode3", "Show", (0, 160, 255), game(7, 5, 4, 4, (0, 160, 255), speed=2, multi=1))]
save("brenx_special_gm.config", {
    "gamemodeinfo": [info(u, n, c, 0) for u, n, c, _ in SPECIAL], "SpecialGmSelectIndex": 0,
    "SmartEyesInfo": {"ActivateSmartEyes": False, "StarteSmartEyes": False,
                      "SmartEyesSense": [{"SenseFlags": True} for _ in range(5)],
                      "SmartEyeswHour": 9, "SmartEyeswMinute": 0}})
for u, n, c, g in SPECIAL:
    save(u + ".json", profile(g))

def entries(names, hidden=()):
    return [{"LightName": n, "visible": i not in hidden} for i, n in enumerate(names)]
KB_HOST = ["Breathing", "Static", "Flash", "Ripple", "Sweep", "Column wave", "Key fade", "Spectrum",
           "Rainbow cycle", "Auto ripple", "Light show", "Breathing four colours", "Flash four colours", "Off",
           "Key fade wide", "Row wave"]
KB_DEV = KB_HOST[:11] + ["Reactive", "Reactive flash", "Off", "Key fade wide", "Row wave"]
MS_NAMES = ["Wave", "Flash", "Breathing", "Static", "Marquee", "Spectrum", "Breathing four colours",
            "Flash four colours", "Off"]
PAD_NAMES = ["Breathing", "Static", "Flash", "Wave", "Spectrum", "Off", "Marquee all", "Marquee",
             "Breathing four colours", "Flash four colours"]
HEADSET = ["Breathing", "Static", "Flash", "Spectrum", "Off"]
HUB_NAMES = ["Breathing", "Static", "Flash", "Wave", "Spectrum", "Off"]
AREA_KB = ["Breathing", "Static", "Flash", "Key glow", "Spectrum", "Off"]
AREA_MS = ["Breathing", "Static", "Flash", "Spectrum", "Off"]
CUSTOM_KB = ["light_mode_breathing", "light_mode_static", "light_mode_flash", "light_mode_sweep",
             "light_mode_wave", "light_mode_row_rainbow", "light_mode_spectrum"]
CUSTOM = ["light_mode_breathing", "light_mode_static", "light_mode_flash", "light_mode_spectrum"]
# The step modes the host mouse, pad and hub play, in their players' order.
CUSTOM_MS_HOST = ["light_mode_breathing", "light_mode_static", "light_mode_flash", "light_mode_ramp",
                  "light_mode_wave", "light_mode_spectrum"]
CUSTOM_PAD_HOST = ["light_mode_breathing", "light_mode_static", "light_mode_flash", "light_mode_wave",
                   "light_mode_spectrum"]
# Built-in lights of the host keyboard and pad that no effect plays: kept in place, hidden.
HIDDEN = {0: range(14, 16), 2: range(6, 10)}
default, area, custom = [], [], []
for i, (kind, pid) in enumerate(rows):
    if led_count[i] == 0:
        d, a, c = [], [], []
    elif kind == KB:
        d, a, c = (KB_HOST if i == 0 else KB_DEV), AREA_KB, CUSTOM_KB
    elif kind == MS:
        d, a, c = MS_NAMES, (AREA_MS if i == 1 else []), CUSTOM
    elif kind == PAD:
        d, a, c = PAD_NAMES, [], CUSTOM
    elif kind == HUB:
        d, a, c = HUB_NAMES, AREA_MS, CUSTOM
    else:
        d, a, c = HEADSET, [], CUSTOM
    if i in (1, 2, 4):
        c = CUSTOM_MS_HOST if i == 1 else CUSTOM_PAD_HOST
    default.append(entries(d, HIDDEN.get(i, ()))); area.append(entries(a)); custom.append(entries(c))
# Element 0 is the host keyboard and element 1 the host mouse.
save("brenx_default_light.json", {"DefaultLightName": default, "AreaLightName": area, "CustomLightName": custom})
