/*
 * Defines the fixed data of the titles and hands it out in two forms. A record ties ids, size and
 * names to a template table, which AppBase later fills in with real folders to get the registry
 * settings. titleCatalogue gives the list of offered titles, built on its first call, and
 * allTitleRecords gives all records as a plain array. Both refer to the same static objects, so a
 * link set on a record is seen through either. Record ids and key names become parts of registry
 * paths, so changing one cuts a title off from its existing settings.
 */
#include "core/title_catalogue.h"

// The settings each title's program reads, as "name=value" templates (%dir%: install folder,
// %src%: source folder, %drive%: source drive). Brand-1 titles each name their own program.
namespace {

// The name serves twice: KOMET_TEMPLATES(akatsuki) defines kTemplates_akatsuki with the entry
// ExecuteProgram=%dir%\akatsuki.exe. The null at the end of each table stops the loop in
// AppBase::settingTemplates.
#define KOMET_TEMPLATES(code) \
  const char* const kTemplates_##code[] = {"ExecuteProgram=%dir%\\" #code ".exe", nullptr}
KOMET_TEMPLATES(akatsuki);
KOMET_TEMPLATES(yukidoke);
KOMET_TEMPLATES(hanaikada);
KOMET_TEMPLATES(tokeitou);
KOMET_TEMPLATES(komorebi);
KOMET_TEMPLATES(yunagi);
#undef KOMET_TEMPLATES

// install_path is lower case here and upper case in the tables below. Lookups match either way,
// because registry value names ignore case and settingIn compares lower-cased names. The 3 is
// stored as a number, the other entries as text.
const char* const kTemplatesN1[] = {"L_PLACER_PATH=%drive%\\", "install_cd=%src%\\",
                                    "install_path=%dir%\\", "install_type=3", nullptr};

// Both zeros are stored as REG_DWORD. L_PLACER_PATH depends on the source drive, so a check holds
// it to its presence and type only.
const char* const kTemplatesN2[] = {"L_PLACER_PATH=%drive%\\",
                                    "INSTALL_PATH=%dir%\\",
                                    "SCRIPT_ARC=%dir%\\script.arc",
                                    "PICT_ARC=%dir%\\pict.arc",
                                    "BGM_ARC=%dir%\\bgm.arc",
                                    "VOICE_ARC=%dir%\\voice.arc",
                                    "SE_ARC=%dir%\\se.arc",
                                    "INSTALL_TYPE=0",
                                    "MEDIA_TYPE=0",
                                    nullptr};

// Like kTemplatesN2, but with the voices in two archives: VOICE_ARC names voice0.arc and
// VOICE2_ARC names voice1.arc.
const char* const kTemplatesN3[] = {"L_PLACER_PATH=%drive%\\",
                                    "INSTALL_PATH=%dir%\\",
                                    "SCRIPT_ARC=%dir%\\script.arc",
                                    "PICT_ARC=%dir%\\pict.arc",
                                    "BGM_ARC=%dir%\\bgm.arc",
                                    "VOICE_ARC=%dir%\\voice0.arc",
                                    "VOICE2_ARC=%dir%\\voice1.arc",
                                    "SE_ARC=%dir%\\se.arc",
                                    "INSTALL_TYPE=0",
                                    "MEDIA_TYPE=0",
                                    nullptr};

// MEDIA_TYPE is the text DVD here and so becomes a REG_SZ, where the N2 and N3 tables give a
// number. No entry uses the source folder or drive, so a check compares each value exactly.
const char* const kTemplatesR1[] = {
    "INSTALL_TYPE=0",          "INSTALL_PATH=%dir%\\",     "SCRIPT_ARC=%dir%\\msg.arc",
    "PICT_ARC=%dir%\\gra.arc", "SOUND_ARC=%dir%\\snd.arc", "DATA_ARC=%dir%\\dat.arc",
    "LIB_ARC=%dir%\\sys.arc",  "MEDIA_TYPE=DVD",           nullptr};

// Differs from kTemplatesR1 in one entry: LIB_ARC names system.arc, not sys.arc.
const char* const kTemplatesR2[] = {"INSTALL_TYPE=0",
                                    "INSTALL_PATH=%dir%\\",
                                    "SCRIPT_ARC=%dir%\\msg.arc",
                                    "PICT_ARC=%dir%\\gra.arc",
                                    "SOUND_ARC=%dir%\\snd.arc",
                                    "DATA_ARC=%dir%\\dat.arc",
                                    "LIB_ARC=%dir%\\system.arc",
                                    "MEDIA_TYPE=DVD",
                                    nullptr};

// Uses the archive names of kTemplatesN2, but has no L_PLACER_PATH and gives MEDIA_TYPE as text.
const char* const kTemplatesR3[] = {
    "INSTALL_TYPE=0",           "INSTALL_PATH=%dir%\\",   "SCRIPT_ARC=%dir%\\script.arc",
    "PICT_ARC=%dir%\\pict.arc", "BGM_ARC=%dir%\\bgm.arc", "VOICE_ARC=%dir%\\voice.arc",
    "SE_ARC=%dir%\\se.arc",     "MEDIA_TYPE=DVD",         nullptr};

// The 21 titles, constructed in this order at start-up and destroyed in reverse at exit.
// clang-format off
//             controlId imageId templates      installSize  displayName                          shortName                recordId              keyName                   auxName
KometApp komet1003{1003, 140, kTemplates_akatsuki,  906461184, "暁のカンタータ",                    "暁のカンタータ",          "komet_akatsuki",   "akatsuki",               "暁のカンタータ"};
KometApp komet1004{1004, 141, kTemplates_yukidoke, 2192535552, "雪解けのプレリュード 完全版",       "雪解けのプレリュード",    "komet_yukidoke",   "yukidoke",               "雪解けのプレリュード 完全版"};
KometApp komet1005{1005, 142, kTemplates_hanaikada,1042763776, "花筏ものがたり",                    "花筏ものがたり",          "komet_hanaikada",  "hanaikada",              "花筏ものがたり"};
KometApp komet1006{1006, 143, kTemplates_tokeitou, 2247131136, "時計塔のアリア ～星詠みの章～",     "時計塔のアリア",          "komet_tokeitou",   "tokeitou",               "時計塔のアリア"};
KometApp komet1007{1007, 144, kTemplates_komorebi, 1646059520, "木漏れ日カルテット",                "木漏れ日カルテット",      "komet_komorebi",   "komorebi",               "木漏れ日カルテット"};
// The last name is the user data folder of a KometApp and can differ from the display name: here
// the brackets give way to a space, and for komet1006 the subtitle is left out.
KometApp komet1008{1008, 145, kTemplates_yunagi,   2386321408, "夕凪リグレット（愛蔵版）",          "夕凪リグレット",          "komet_yunagi",     "yunagi",                 "夕凪リグレット 愛蔵版"};
// For NebraApp and RaptoApp the last name is the program file in the install folder.
NebraApp nebra1009{1009, 146, kTemplatesN1,        1716826112, "夢見る花火師",                      "夢見る花火師",            "nebra_hanabi",     "Hanabishi",              "hanabi.exe"};
// This key lies inside the one of nebra1009: Software\Nebra\Hanabishi\2 below
// Software\Nebra\Hanabishi. Removing nebra1009 first clears its values but leaves its key, since a
// key with a subkey is not deleted.
NebraApp nebra1010{1010, 147, kTemplatesN1,        1514594304, "夢見る花火師２ ～夏祭りの夜に～",   "夢見る花火師２",          "nebra_hanabi2",    "Hanabishi\\2",           "hanabi2.exe"};
NebraApp nebra1011{1011, 148, kTemplatesN2,        1131565056, "蒼の境界線",                        "蒼の境界線",              "nebra_kyoukai",    "Kyoukaisen",             "kyoukai.exe"};
NebraApp nebra1012{1012, 149, kTemplatesN2,         646983680, "ことのはラジオ",                    "ことのはラジオ",          "nebra_kotonoha",   "Kotonoha\\Radio",        "kotonoha.exe"};
NebraApp nebra1013{1013, 150, kTemplatesN3,        1657135104, "銀の羅針盤",                        "銀の羅針盤",              "nebra_rashinban",  "Rashinban",              "rashin.exe"};
NebraApp nebra1014{1014, 151, kTemplatesN3,         983740416, "銀の羅針盤 ファンディスク",         "羅針盤ファンディスク",    "nebra_rashinfd",   "Rashinban\\FanDisc\\1",  "rashinfd.exe"};
NebraApp nebra1015{1015, 152, kTemplatesR1,        1439453184, "迷い猫のワルツ アフターストーリー", "迷い猫のワルツAS",        "nebra_mayoias",    "Mayoineko\\After",       "mayoias.exe"};
// The largest size in the table; it is above 2147483647 and so does not fit a signed 32-bit
// integer.
NebraApp nebra1016{1016, 153, kTemplatesR1,        3077197824, "迷い猫のワルツ",                    "迷い猫のワルツ",          "nebra_mayoi",      "Mayoineko",              "mayoi.exe"};
RaptoApp rapto1017{1017, 154, kTemplatesR3,         848924672, "星降る丘のアトリエ",                "星降る丘のアトリエ",      "rapto_hoshioka",   "HoshiokaB",              "hoshioka.exe"};
RaptoApp rapto1018{1018, 155, kTemplatesR2,        1629638656, "蒼穹のリフレイン",                  "蒼穹のリフレイン",        "rapto_soukyu",     "SoukyuB",                "soukyu.exe"};
RaptoApp rapto1019{1019, 156, kTemplatesR2,        1659125760, "月影ノスタルジア（廉価版）",        "月影ノスタルジア",        "rapto_tsukikage",  "TsukikageB",             "tsukikage.exe"};
RaptoApp rapto1020{1020, 157, kTemplatesR2,        2244530176, "白夜の灯台守",                      "白夜の灯台守",            "rapto_byakuya",    "ByakuyaB",               "byakuya.exe"};
RaptoApp rapto1021{1021, 158, kTemplatesR1,        2412806144, "風待ち坂の約束 ～春風の章～",       "風待ち坂の約束",          "rapto_kazemachi",  "KazemachiB",             "kazemachi.exe"};
RaptoApp rapto1022{1022, 159, kTemplatesR1,        1018146816, "硝子細工の夏休み",                  "硝子細工の夏休み",        "rapto_garasu",     "GarasuB",                "garasu.exe"};
RaptoApp rapto1023{1023, 160, kTemplatesR1,        1675112448, "潮騒ステラ",                        "潮騒ステラ",              "rapto_shiosai",    "ShiosaiB",               "shiosai.exe"};
// clang-format on

const AppInfo* const kAllRecords[kTitleRecordCount] = {
    &komet1003, &komet1004, &komet1005, &komet1006, &komet1007, &komet1008, &nebra1009,
    &nebra1010, &nebra1011, &nebra1012, &nebra1013, &nebra1014, &nebra1015, &nebra1016,
    &rapto1017, &rapto1018, &rapto1019, &rapto1020, &rapto1021, &rapto1022, &rapto1023};

// Declared after the records, so it is destroyed (freeing its array) before them.
PtrList<AppInfo> catalogue(PtrList<AppInfo>::Referencing);

}  // namespace

// An empty list is the sign that nothing was set up yet, so the link and the appends happen once.
PtrList<AppInfo>& titleCatalogue() {
  if (catalogue.count() == 0) {
    catalogue.clear();
    // Neither record of this link is in the list built below. Readers of allTitleRecords see the
    // link only after titleCatalogue has run.
    nebra1015.setPrerequisite(&nebra1016);
    for (AppInfo* title : {static_cast<AppInfo*>(&rapto1017), static_cast<AppInfo*>(&rapto1018),
                           static_cast<AppInfo*>(&rapto1019), static_cast<AppInfo*>(&rapto1020),
                           static_cast<AppInfo*>(&rapto1021), static_cast<AppInfo*>(&rapto1022),
                           static_cast<AppInfo*>(&rapto1023)}) {
      catalogue.append(title);
    }
  }
  return catalogue;
}

// The array has no null at its end, so loop up to kTitleRecordCount.
const AppInfo* const* allTitleRecords() { return kAllRecords; }
