/*
 * Tests of import_board_data and read_bd_main against a FakePlatform. Its data map holds the
 * board-data items and its nvram map holds the store. Each call and nvram write is recorded as a
 * text line in fake.journal, so order is checked by comparing whole vectors and absence with
 * has_none. Stdout and stderr are captured so the tests can match the printed UUID, the
 * default-MAC notice and the one-line refusal diagnostics. Most cases are tables walked in a loop,
 * each with a new fake.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/validate.h"
#include "rc/bringup/bringup.h"
#include "tests/support/capture.h"
#include "tests/support/journal.h"

namespace {

// A board as the factory writes it.
void typical_board(FakePlatform* fake) {
  // Gives every board item a plausible value, and tests override single items afterwards. The LAN
  // and WAN MACs differ only in the last byte.
  fake->data = {
      {"bd_lan_mac", "00:11:22:33:44:55"}, {"bd_wan_mac", "00:11:22:33:44:56"},
      {"bd_board_id", "HX330_B07X204K11"},  {"bd_pin", "12345670"},
      {"bd_sku_name", "WW"},                {"bd_sku_lang", "English"},
      {"bd_sku_region", "2"},               {"bd_sku_timezone", "-8"},
      {"bd_ssid1", "KESTREL"},              {"bd_passphrase1", "secret-24"},
      {"bd_ssid2", "KESTREL-5G"},           {"bd_passphrase2", "secret-5g"},
      {"bd_ssid3", "KESTREL-5G-2"},         {"bd_passphrase3", "secret-5g2"},
  };
  // With enable_sta_mode 0 the radio MACs count down from the LAN MAC. With wan_hwaddr_sel 0,
  // wan_hwaddr takes the board's WAN MAC.
  fake->nvram["enable_sta_mode"] = "0";
  fake->nvram["wan_hwaddr_sel"] = "0";
}

std::string import(std::string* err = nullptr) {
  std::string out, e;
  // Stderr is captured inside the stdout capture so both come from the same run. The shown
  // import_board_data returns 0 on every path.
  out = capture_stdout([&] { e = capture_stderr([] { EXPECT_EQ(import_board_data(), 0); }); });
  if (err) *err = e;
  return out;
}

TEST(BoardData, ImportAfterAFactoryResetInOrder) {
  FakePlatform fake;
  typical_board(&fake);
  fake.nvram["load_defaults"] = "1";
  fake.nvram["wlg_mode"] = "HT80";
  fake.nvram["wlh_mode"] = "HT80";
  std::string out = import();
  // The UUID is the MD5 over the LAN MAC digits between the WSC markers, so it changes whenever
  // bd_lan_mac in typical_board changes.
  EXPECT_EQ(out, "Reading board data...\nWSC UUID: 0xa66ff4d3bcaea740353eabbc05d19875\n");
  // The radio MACs 1: and 2: are the LAN MAC minus one and minus two: ...55, ...54, ...53. Region
  // 2 is not one of the low-band regions and both modes are HT80, so the channels are 44 and 153.
  // Band 2's SSID holds no "-1", so the suffix is appended. Band 3 has its own preset and uses it
  // unchanged.
  std::vector<std::string> expected = {
      "call bd_read_eth_mac",
      "nvram set lan_hwaddr=00:11:22:33:44:55",
      "nvram set et0macaddr=00:11:22:33:44:55",
      "nvram set macaddr=00:11:22:33:44:55",
      "nvram set 0:macaddr=00:11:22:33:44:55",
      "nvram set 1:macaddr=00:11:22:33:44:54",
      "nvram set 2:macaddr=00:11:22:33:44:53",
      "nvram set et1macaddr=00:11:22:33:44:56",
      "nvram set wan_hwaddr2=00:11:22:33:44:56",
      "nvram set wan_hwaddr=00:11:22:33:44:56",
      "call bd_read_board_id 64",
      "nvram set board_id=HX330_B07X204K11",
      "call bd_read_pin 8",
      "nvram set wps_device_pin=12345670",
      "nvram set wps_uuid=0xa66ff4d3bcaea740353eabbc05d19875",
      "call bd_read_sku_info",
      "nvram set sku_name=WW",
      "nvram set sku_lang=English",
      "nvram set wla_region=2",
      "nvram set time_zone=-8",
      "nvram set wlg_channel=44",
      "nvram set wlg_temp_channel=44",
      "nvram set wlh_channel=153",
      "nvram set wlh_temp_channel=153",
      "call bd_read_ssid 33 1",
      "call bd_read_passphrase 64 1",
      "nvram set wla_preset_ssid=KESTREL",
      "nvram set wla_preset_passphrase=secret-24",
      "nvram set wla_ssid=KESTREL",
      "nvram set wla_passphrase=secret-24",
      "nvram set wla_secu_type=WPA2-PSK",
      "nvram set wl_wps_config_state=1",
      "nvram set wl0_wps_config_state=1",
      "nvram set lan_wps_oob=disabled",
      "nvram set allow_registrar_config=0",
      "call bd_read_ssid 33 2",
      "call bd_read_passphrase 64 2",
      "nvram set wlg_preset_ssid=KESTREL-5G",
      "nvram set wlg_preset_passphrase=secret-5g",
      "nvram set wlg_ssid=KESTREL-5G-1",
      "nvram set wlg_passphrase=secret-5g",
      "nvram set wlg_secu_type=WPA2-PSK",
      "nvram set wl_wps_config_state=1",
      "nvram set wl0_wps_config_state=1",
      "nvram set wl1_wps_config_state=1",
      "nvram set lan_wps_oob=disabled",
      "nvram set allow_registrar_config=0",
      "call bd_read_ssid 33 3",
      "call bd_read_passphrase 64 3",
      "nvram set wlh_preset_ssid=KESTREL-5G-2",
      "nvram set wlh_preset_passphrase=secret-5g2",
      "nvram set wlh_ssid=KESTREL-5G-2",
      "nvram set wlh_passphrase=secret-5g2",
      "nvram set wlh_secu_type=WPA2-PSK",
      "nvram set wl2_wps_config_state=1",
  };
  EXPECT_EQ(fake.journal, expected);
  // The import only writes keys and never saves the store.
  EXPECT_EQ(fake.saves, 0);
}

TEST(BoardData, WithoutAFactoryResetOnlyTheBoardKeysAndPresets) {
  FakePlatform fake;
  typical_board(&fake);
  fake.nvram["load_defaults"] = "0";
  // A user-chosen SSID must survive: without a factory reset only the preset keys are written.
  fake.nvram["wla_ssid"] = "mine";
  import();
  for (const char* key : {"wla_region", "time_zone", "wlg_channel", "wlh_channel", "wla_ssid", "wlg_ssid",
                          "wlh_ssid", "wla_passphrase", "wl_wps_config_state", "lan_wps_oob"}) {
    EXPECT_TRUE(has_none(fake.journal, std::string("nvram set ") + key + "=")) << key;
  }
  EXPECT_EQ(fake.nvram["wla_ssid"], "mine");
  // Presets are still refreshed from the board when there is no factory reset.
  EXPECT_EQ(fake.nvram["wlh_preset_passphrase"], "secret-5g2");
  EXPECT_EQ(fake.nvram["board_id"], "HX330_B07X204K11");
}

TEST(BoardData, MacAddressesByModeAndDamage) {
  // First case: the group bit clears the LAN MAC's first byte, and the all-zero result gets 01.
  // Decrementing 00:..:01 gives zero, so it becomes 10, and the next radio is 0F. Second case:
  // 44:00 borrows to 43:FF, then 43:FE. The WAN 03 loses its first byte.
  struct Case {
    const char* lan;  // null: the board has none
    const char* wan;
    std::map<std::string, std::string> nvram;
    const char* lan_key;
    const char* radio1;
    const char* radio2;
    const char* wan_key;
    bool default_message;
  } cases[] = {
      {"01:00:00:00:00:00", "01:00:00:00:00:00", {{"enable_sta_mode", "0"}}, "00:00:00:00:00:01",
       "00:00:00:00:00:10", "00:00:00:00:00:0F", "00:00:00:00:00:02", true},
      {"00:11:22:33:44:00", "03:AA:BB:CC:DD:EE", {{"enable_sta_mode", "0"}}, "00:11:22:33:44:00",
       "00:11:22:33:43:FF", "00:11:22:33:43:FE", "00:AA:BB:CC:DD:EE", false},
      {"00:11:22:33:44:55", "00:11:22:33:44:56", {{"enable_sta_mode", "1"}, {"bridge_interface", "1"}},
       "00:11:22:33:44:55", "00:11:22:33:44:55", "00:11:22:33:44:55", "00:11:22:33:44:56", false},
      {"00:11:22:33:44:55", "00:11:22:33:44:56", {{"enable_sta_mode", "1"}, {"bridge_interface", "0"}},
       "00:11:22:33:44:55", "00:11:22:33:44:54", "00:11:22:33:44:53", "00:11:22:33:44:56", false},
      {"00:11:22:33:44:55", "00:11:22:33:44:56", {}, "00:11:22:33:44:55", "00:11:22:33:44:55",
       "00:11:22:33:44:55", "00:11:22:33:44:56", false},
      {nullptr, "not a mac", {{"enable_sta_mode", "0"}}, "00:00:00:00:00:01", "00:00:00:00:00:10",
       "00:00:00:00:00:0F", "00:00:00:00:00:02", true},
  };
  // No decrement happens with station mode on and bridge_interface 1, or with enable_sta_mode
  // absent, because neither match holds. A missing LAN item and an unreadable WAN item end as the
  // first case does.
  for (const Case& c : cases) {
    FakePlatform fake;
    if (c.lan) fake.data["bd_lan_mac"] = c.lan;
    fake.data["bd_wan_mac"] = c.wan;
    fake.nvram = c.nvram;
    // Set after the copy, because the assignment above replaces the whole map.
    fake.nvram["wan_hwaddr_sel"] = "0";
    std::string out = import();
    std::string what = c.lan ? c.lan : "(none)";
    for (const char* key : {"lan_hwaddr", "et0macaddr", "macaddr", "0:macaddr"}) {
      EXPECT_EQ(fake.nvram[key], c.lan_key) << what << " " << key;
    }
    EXPECT_EQ(fake.nvram["1:macaddr"], c.radio1) << what;
    EXPECT_EQ(fake.nvram["2:macaddr"], c.radio2) << what;
    EXPECT_EQ(fake.nvram["et1macaddr"], c.wan_key) << what;
    // The notice is printed when a radio MAC comes out all zero, which happens only where the LAN
    // MAC sanitises to 00:..:01.
    EXPECT_EQ(out.find("default LAN MAC!\n") != std::string::npos, c.default_message) << what;
  }
}

TEST(BoardData, WanAddressKeys) {
  struct Case {
    std::map<std::string, std::string> nvram;
    const char* et0macaddr;
    const char* wan_hwaddr2;
    const char* wan_hwaddr;
  } cases[] = {
      {{{"wan_hwaddr_sel", "0"}}, "00:11:22:33:44:55", "00:11:22:33:44:56", "00:11:22:33:44:56"},
      {{{"wan_hwaddr_sel", "0"}, {"ipv6ready", "1"}}, "00:11:22:33:44:56", "00:11:22:33:44:56", "00:11:22:33:44:56"},
      {{{"wan_hwaddr_sel", "1"}, {"wan_hwaddr2", "02:AA:BB:CC:DD:EE"}}, "00:11:22:33:44:55", "02:AA:BB:CC:DD:EE",
       "02:AA:BB:CC:DD:EE"},
      // An empty choice is first filled with the board's address.
      {{{"wan_hwaddr_sel", "1"}}, "00:11:22:33:44:55", "00:11:22:33:44:56", "00:11:22:33:44:56"},
      // The user's value is read into 20 bytes.
      {{{"wan_hwaddr_sel", "1"}, {"wan_hwaddr2", "02:AA:BB:CC:DD:EE:FF:00"}}, "00:11:22:33:44:55",
       "02:AA:BB:CC:DD:EE:FF:00", "02:AA:BB:CC:DD:EE:F"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    typical_board(&fake);
    for (const auto& [k, v] : c.nvram) fake.nvram[k] = v;
    import();
    EXPECT_EQ(fake.nvram["et0macaddr"], c.et0macaddr);
    EXPECT_EQ(fake.nvram["wan_hwaddr2"], c.wan_hwaddr2);
    // The 23-character value in the last case comes back as its first 19 characters, with the
    // terminator taking the 20th byte.
    EXPECT_EQ(fake.nvram["wan_hwaddr"], c.wan_hwaddr);
  }
}

// With no board items at all, board_id and the SKU keys are written empty and the PIN falls back
// to the built-in 73914026.
TEST(BoardData, FailedReadsGiveTheDefaults) {
  FakePlatform fake;
  fake.nvram["load_defaults"] = "1";
  fake.nvram["wlg_mode"] = "HT80";
  std::string out = import();
  EXPECT_EQ(fake.nvram["board_id"], "");
  EXPECT_EQ(fake.nvram["wps_device_pin"], "73914026");
  EXPECT_EQ(fake.nvram["sku_name"], "");
  EXPECT_EQ(fake.nvram["sku_lang"], "");
  // No region: the fixed channels; no presets: no live credentials.
  EXPECT_EQ(fake.nvram["wlg_channel"], "44");
  EXPECT_EQ(fake.nvram["wlh_channel"], "153");
  // Region and time zone are written only from non-empty text, so these keys stay absent rather
  // than empty.
  EXPECT_EQ(fake.nvram.count("wla_region"), 0u);
  EXPECT_EQ(fake.nvram.count("time_zone"), 0u);
  for (const char* key : {"wla_preset_ssid", "wlg_preset_passphrase", "wlh_preset_ssid"}) {
    // Preset keys are written even when empty, so each is present and blank.
    EXPECT_EQ(fake.nvram.count(key), 1u) << key;
    EXPECT_EQ(fake.nvram[key], "") << key;
  }
  // Live credentials need both an SSID and a passphrase. wlh_ssid is not derived because the wlg
  // preset it would come from is empty.
  EXPECT_TRUE(has_none(fake.journal, "nvram set wla_ssid="));
  EXPECT_TRUE(has_none(fake.journal, "nvram set wlh_ssid="));
}

TEST(BoardData, FiveGigahertzChannelsBySkuRegionAndMode) {
  // A non-NA SKU with an empty region gets 44 and 153 whatever the modes. Regions 1, 5, 6, 7 and
  // 14 get 44 and 100 whatever the modes, even "x". Other regions, and every NA case, choose by
  // mode: 44 or 153 for HT80, 0 otherwise. That is how 2 with HT40 gives 0 and 153, and NA/1 with
  // HT80/HT40 gives 44 and 0.
  struct Case {
    const char* sku;
    const char* region;
    const char* wlg_mode;
    const char* wlh_mode;
    const char* wlg;
    const char* wlh;
  } cases[] = {
      {"WW", "", "VHT", "VHT", "44", "153"},     {"WW", "1", "VHT", "VHT", "44", "100"},
      {"WW", "5", "HT80", "HT80", "44", "100"},  {"WW", "14", "x", "x", "44", "100"},
      {"WW", "2", "HT80", "HT80", "44", "153"},  {"WW", "2", "HT40", "HT80", "0", "153"},
      {"WW", "11", "HT80", "HT20", "44", "0"},   {"NA", "1", "HT80", "HT40", "44", "0"},
      {"NA", "", "HT20", "HT20", "0", "0"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    typical_board(&fake);
    fake.data["bd_sku_name"] = c.sku;
    fake.data["bd_sku_region"] = c.region;
    fake.nvram["load_defaults"] = "1";
    fake.nvram["wlg_mode"] = c.wlg_mode;
    fake.nvram["wlh_mode"] = c.wlh_mode;
    import();
    std::string what = std::string(c.sku) + "/" + c.region + "/" + c.wlg_mode + "/" + c.wlh_mode;
    EXPECT_EQ(fake.nvram["wlg_channel"], c.wlg) << what;
    EXPECT_EQ(fake.nvram["wlg_temp_channel"], c.wlg) << what;
    EXPECT_EQ(fake.nvram["wlh_channel"], c.wlh) << what;
    EXPECT_EQ(fake.nvram["wlh_temp_channel"], c.wlh) << what;
  }
}

TEST(BoardData, LiveCredentialsOfTheFiveGigahertzRadios) {
  // 32 characters is the full length an SSID holds, so appending a suffix must shorten the name
  // first.
  const std::string ssid32(32, 'S');
  // Band 3 is derived from wlg_preset_ssid, the unsuffixed board name, and not from wlg_ssid. A
  // name holding "-1" has its last character replaced by 2, so AB-1CD gives AB-1C2. Otherwise "-2"
  // is appended: NET gives NET-2. With 32 characters, 30 are kept before either suffix. Without a
  // band 2 passphrase wlg_ssid is never written, and wlh_passphrase copies the unwritten
  // wlg_passphrase, which reads back empty.
  struct Case {
    const char* what;
    std::map<std::string, std::string> board;  // replaces the typical board's items
    const char* bandsteering;
    const char* wlg_ssid;  // null: not set
    const char* wlh_ssid;
    const char* wlh_passphrase;
  } cases[] = {
      {"presets on all bands", {}, "0", "KESTREL-5G-1", "KESTREL-5G-2", "secret-5g2"},
      {"band 2 name holding -1 inside",
       {{"bd_ssid2", "AB-1CD"}, {"bd_ssid3", ""}},
       "0",
       "AB-1CD",
       "AB-1C2",
       "secret-5g"},
      {"band 3 derived by appending -2", {{"bd_ssid2", "NET"}, {"bd_ssid3", ""}}, "0", "NET-1", "NET-2", "secret-5g"},
      {"band steering copies band 2", {}, "1", "KESTREL-5G-1", "KESTREL-5G-1", "secret-5g"},
      {"no band 2 preset: nothing derived", {{"bd_ssid2", ""}, {"bd_ssid3", ""}}, "0", nullptr, nullptr, nullptr},
      {"band 2 without passphrase: preset still derives band 3",
       {{"bd_passphrase2", ""}, {"bd_ssid3", ""}},
       "0",
       nullptr,
       "KESTREL-5G-2",
       ""},
      {"32-character names are shortened to keep the suffix",
       {{"bd_ssid2", ssid32}, {"bd_ssid3", ""}},
       "0",
       "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSS-1",
       "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSS-2",
       "secret-5g"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    typical_board(&fake);
    for (const auto& [k, v] : c.board) fake.data[k] = v;
    fake.nvram["load_defaults"] = "1";
    fake.nvram["wl_5g_bandsteering"] = c.bandsteering;
    import();
    // "(unset)" tells a key that was never written apart from one written empty.
    auto value = [&](const char* key) { return fake.nvram.count(key) ? fake.nvram[key].c_str() : "(unset)"; };
    EXPECT_STREQ(value("wlg_ssid"), c.wlg_ssid ? c.wlg_ssid : "(unset)") << c.what;
    EXPECT_STREQ(value("wlh_ssid"), c.wlh_ssid ? c.wlh_ssid : "(unset)") << c.what;
    EXPECT_STREQ(value("wlh_passphrase"), c.wlh_passphrase ? c.wlh_passphrase : "(unset)") << c.what;
    if (c.wlh_ssid) {
      // Every derived name stays within 32 characters.
      EXPECT_LE(std::string(c.wlh_ssid).size(), 32u);
      EXPECT_EQ(fake.nvram["wlh_secu_type"], "WPA2-PSK") << c.what;
    }
  }
}

// Board data from a damaged area: every text is cut to its buffer (the
// platform hands over items that fill the buffer without a terminator) and
// one holding a control character is refused and read as empty.
TEST(BoardData, DamagedBoardDataIsCutOrRefused) {
  // x70 is longer than every buffer, so each item shows its own cut: 63 for the board id and
  // passphrase, 32 for an SSID, 31 for the language.
  const std::string x70(70, 'x');
  struct Case {
    const char* item;
    std::string value;
    const char* key;
    std::string stored;
    bool refused;
  } cases[] = {
      {"bd_board_id", "HX330\nrogue=1", "board_id", "", true},
      {"bd_board_id", x70, "board_id", std::string(63, 'x'), false},
      {"bd_board_id", std::string("HX\0" "30", 5), "board_id", "HX", false},
      {"bd_pin", "12345678", "wps_device_pin", "12345678", false},  // fills its 8 bytes
      {"bd_pin", "123456789012", "wps_device_pin", "12345678", false},
      {"bd_pin", "1234\n678", "wps_device_pin", "73914026", true},
      {"bd_pin", "1234; reboot", "wps_device_pin", "73914026", true},
      {"bd_sku_name", "WW\x1b[2J", "sku_name", "", true},
      {"bd_sku_name", "WWWWWWWWWW", "sku_name", "WWWWWWW", false},
      {"bd_sku_lang", x70, "sku_lang", std::string(31, 'x'), false},
      {"bd_sku_lang", "Eng\tlish", "sku_lang", "", true},
      {"bd_sku_region", "1234", "wla_region", "123", false},
      {"bd_sku_timezone", "-8\r", "time_zone", "(unset)", true},
      {"bd_ssid1", "NET\nwla_ssid=evil", "wla_preset_ssid", "", true},
      {"bd_ssid1", x70, "wla_preset_ssid", std::string(32, 'x'), false},
      {"bd_ssid1", "NET\x7f", "wla_preset_ssid", "", true},
      {"bd_passphrase1", x70, "wla_preset_passphrase", std::string(63, 'x'), false},
      {"bd_passphrase1", "pass\nword", "wla_preset_passphrase", "", true},
      {"bd_ssid2", "NET 5G $(reboot)", "wlg_ssid", "NET 5G $(reboot)-1", false},  // an SSID may hold any printable
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    typical_board(&fake);
    fake.nvram["load_defaults"] = "1";
    // A single item replaces its typical value. The other items stay valid, so only the damaged
    // one can be cut or refused.
    fake.data[c.item] = c.value;
    std::string err;
    import(&err);
    std::string what = std::string(c.item) + " " + c.key;
    // The shorter buffers cut too: the SKU name keeps 7 characters and the region 3. A refused
    // time zone leaves time_zone unset, because only non-empty text is written. A refused PIN is
    // replaced by 73914026.
    EXPECT_EQ(fake.nvram.count(c.key) ? fake.nvram[c.key] : "(unset)", c.stored) << what;
    // The PIN is refused for any non-digit, not only a control character, so "1234; reboot" is
    // refused too. An eight-digit PIN filling its buffer is read by length.
    EXPECT_EQ(err.find(": refused ") != std::string::npos, c.refused) << what << ": " << err;
    if (c.refused) {
      EXPECT_EQ(err.rfind("board data: refused ", 0), 0u) << err;
      // A refusal writes exactly one line, starting with "board data: refused ".
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // No value in the store may hold a control character, whichever item was damaged.
    for (const auto& [k, v] : fake.nvram) EXPECT_FALSE(has_control_chars(v)) << what << ": " << k;
  }
}

TEST(BoardData, ARefusedSsidGivesNoLiveCredentials) {
  FakePlatform fake;
  typical_board(&fake);
  fake.nvram["load_defaults"] = "1";
  fake.data["bd_ssid1"] = "NET\n";
  fake.data["bd_ssid2"] = "NET\n5G";
  fake.data["bd_ssid3"] = "";
  std::string err;
  import(&err);
  // The refused text is printed quoted, with its newline written as a backslash and n, so the
  // diagnostic stays on one line.
  EXPECT_NE(err.find("board data: refused ssid of band 2 \"NET\\n5G\"\n"), std::string::npos) << err;
  EXPECT_TRUE(has_none(fake.journal, "nvram set wla_ssid="));
  EXPECT_TRUE(has_none(fake.journal, "nvram set wlg_ssid="));
  // Band 3 has no preset of its own and would derive from the band 2 preset, which the refusal
  // left empty, so nothing is derived.
  EXPECT_TRUE(has_none(fake.journal, "nvram set wlh_ssid="));
}

// ---- read_bd ----

std::vector<std::string> after_import(const FakePlatform& fake) {
  std::vector<std::string> out;
  bool seen = false;
  for (const std::string& l : fake.journal) {
    // Everything import_board_data wrote before the first record eval is dropped, and the rest of
    // the journal is kept.
    if (l == "eval console pot ntp_record") seen = true;
    if (seen) out.push_back(l);
  }
  return out;
}

TEST(ReadBd, RecordsLedsAndPowerInOrder) {
  FakePlatform fake;
  typical_board(&fake);
  fake.nvram["wl0_radio"] = "1";
  fake.nvram["wl1_radio"] = "0";
  fake.nvram["wl2_radio"] = "1";
  fake.nvram["led_gpio_status"] = "1";
  fake.nvram["dome_led_status"] = "ON";
  std::string out;
  EXPECT_EQ(run_handler(read_bd_main, {"read_bd"}, &out), 0);
  // wl0 and wl2 are on with led_settings unset, so their gpio lines go low. wl1 is off and goes
  // high. Because some radio is on and led_gpio_status is 1, gpio 14 goes high. WW without a
  // Russian GUI region gives the normal table. The dome LEDs cover only wl0 and wl1: wl0 sends
  // code 3 for ON, and wl1 is off, so both its codes go with 0.
  std::vector<std::string> expected = {
      "eval console pot ntp_record",
      "eval console pot mac_record",
      "call convert_wlan_params",
      "shell gpio 13 0",
      "call send_wps_led_cmd 0xC0045706 1",
      "shell gpio 12 1",
      "call send_wps_led_cmd 0xC0045709 0",
      "shell gpio 16 0",
      "call send_wps_led_cmd 0xC0045716 1",
      "shell gpio 14 1",
      "call load_rf_param",
      "call tarnNvramConfig_setPAParam_RU2 0",
      "call send_wps_led_cmd 0xC0045706 0",
      "call send_wps_led_cmd 0xC004570C 3",
      "call send_wps_led_cmd 0xC0045709 0",
      "call send_wps_led_cmd 0xC004570F 0",
  };
  EXPECT_EQ(after_import(fake), expected);
  EXPECT_EQ(out.rfind("Reading board data...\n", 0), 0u);
  EXPECT_NE(out.find("WSC UUID: 0x"), std::string::npos);
  // The power line carries the fixed "main" and number from set_power_table's printf.
  EXPECT_NE(out.find("### main:1520 Set Normal Power!\n"), std::string::npos);
}

TEST(ReadBd, GpioCommandsOfTheRadioLeds) {
  // With turn_off, radios that are on write no gpio and gpio 14 is skipped. Radios that are off
  // still go high, and gpio 14 still goes low when none is on. led_gpio_status 0 skips gpio 14.
  // The dome status "dim" is neither ON nor OFF, so an on radio sends no dome code. wl2 has no
  // dome entry, so "001" sends only off codes.
  struct Case {
    const char* radios;  // wl0, wl1, wl2 radio keys
    const char* led_settings;
    const char* led_gpio_status;
    const char* dome;
    std::vector<std::string> shell;
    std::vector<std::string> dome_calls;  // the LED calls after load_rf_param
  } cases[] = {
      {"111", "turn_off", "1", "ON", {},
       {"0xC0045706 0", "0xC004570C 3", "0xC0045708 0", "0xC004570E 3"}},
      {"111", "normal", "0", "OFF", {"gpio 13 0", "gpio 12 0", "gpio 16 0"},
       {"0xC0045706 0", "0xC004570D 2", "0xC0045708 0", "0xC004570F 2"}},
      {"000", "turn_off", "1", "ON", {"gpio 13 1", "gpio 12 1", "gpio 16 1", "gpio 14 0"},
       {"0xC0045707 0", "0xC004570D 0", "0xC0045709 0", "0xC004570F 0"}},
      {"001", "normal", "1", "", {"gpio 13 1", "gpio 12 1", "gpio 16 0", "gpio 14 1"},
       {"0xC0045707 0", "0xC004570D 0", "0xC0045709 0", "0xC004570F 0"}},
      {"100", "normal", "1", "dim", {"gpio 13 0", "gpio 12 1", "gpio 16 1", "gpio 14 1"},
       {"0xC0045706 0", "0xC0045709 0", "0xC004570F 0"}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    typical_board(&fake);
    const char* keys[] = {"wl0_radio", "wl1_radio", "wl2_radio"};
    // Each character of c.radios sets one radio key, and '1' means on.
    for (int i = 0; i < 3; ++i) fake.nvram[keys[i]] = std::string(1, c.radios[i]);
    fake.nvram["led_settings"] = c.led_settings;
    fake.nvram["led_gpio_status"] = c.led_gpio_status;
    fake.nvram["dome_led_status"] = c.dome;
    std::string out;
    run_handler(read_bd_main, {"read_bd"}, &out);
    std::vector<std::string> shell, dome;
    bool after_rf = false;
    for (const std::string& l : after_import(fake)) {
      if (l.rfind("shell ", 0) == 0) shell.push_back(l.substr(6));
      if (l == "call load_rf_param") after_rf = true;
      // Only LED calls after load_rf_param count as dome calls, because set_radio_leds sends its
      // three earlier.
      if (after_rf && l.rfind("call send_wps_led_cmd ", 0) == 0) dome.push_back(l.substr(22));
    }
    EXPECT_EQ(shell, c.shell) << c.radios << " " << c.led_settings;
    EXPECT_EQ(dome, c.dome_calls) << c.radios << " " << c.dome;
    // The radio LEDs are sent their codes whatever led_settings says.
    EXPECT_EQ(fake.lines("call send_wps_led_cmd ").size(), 3 + c.dome_calls.size());
  }
}

TEST(ReadBd, RussianPowerTable) {
  // The Russian table is chosen for SKU RU whatever the GUI region, or for WW with GUI region
  // Russian. NA with Russian stays normal.
  struct Case {
    const char* sku;
    const char* gui_region;
    const char* line;
    int table;
  } cases[] = {
      {"RU", "", "### main:1515 Set Russian Power!\n", 1},
      {"WW", "Russian", "### main:1515 Set Russian Power!\n", 1},
      {"WW", "English", "### main:1520 Set Normal Power!\n", 0},
      {"NA", "Russian", "### main:1520 Set Normal Power!\n", 0},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    typical_board(&fake);
    fake.data["bd_sku_name"] = c.sku;
    fake.nvram["gui_region"] = c.gui_region;
    std::string out;
    run_handler(read_bd_main, {"read_bd"}, &out);
    EXPECT_NE(out.find(c.line), std::string::npos) << c.sku << " " << c.gui_region << ": " << out;
    // Each run makes exactly one PA call, carrying 1 or 0.
    EXPECT_EQ(fake.lines("call tarnNvramConfig_setPAParam_RU2 "),
              std::vector<std::string>{"call tarnNvramConfig_setPAParam_RU2 " + std::to_string(c.table)});
  }
}

}  // namespace
