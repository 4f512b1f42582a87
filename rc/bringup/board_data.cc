// The board data import and read_bd: the factory data of the board-data area
// into the store, the per-radio MACs and the WPS UUID derived from it, the
// factory-reset wireless defaults by region; then the radio LEDs and the RF
// power table.
//
// The board-data area is flash that can be damaged: every text read from it
// is taken as its buffer holds it (at most size - 1 characters, up to the
// first NUL, whether or not the area terminated it) and one holding a control
// character is refused and read as empty, like an item that could not be read.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/bringup/bringup.h"
#include "rc/common/refuse.h"

namespace {

constexpr char kOp[] = "board data";

// Buffer sizes the board-data calls are given.
constexpr int kBoardIdSize = 64;
constexpr int kPinSize = 8;
constexpr int kSkuNameSize = 8;
constexpr int kSkuLangSize = 32;
constexpr int kRegionSize = 4;
constexpr int kTimeZoneSize = 8;
constexpr int kSsidSize = 33;
constexpr int kPassphraseSize = 64;
// What the store's wan_hwaddr2 is read into.
constexpr std::size_t kWanHwaddr2Size = 20;
// The longest SSID a radio takes.
constexpr std::size_t kSsidMax = 32;

constexpr char kDefaultPin[] = "73914026";

// LED command codes.
constexpr unsigned kLedWl0On = 0xC0045706, kLedWl0Off = 0xC0045707;
constexpr unsigned kLedWl1On = 0xC0045708, kLedWl1Off = 0xC0045709;
constexpr unsigned kLedWl2On = 0xC0045716, kLedWl2Off = 0xC0045717;
constexpr unsigned kDomeWl0On = 0xC004570C, kDomeWl0Off = 0xC004570D;
constexpr unsigned kDomeWl1On = 0xC004570E, kDomeWl1Off = 0xC004570F;

bool match(const char* name, const char* value) { return tarnNvramConfig_match(name, value) != 0; }

void set(const char* name, const std::string& value) { tarnNvramConfig_set(name, value.c_str()); }

// The text of a board-data buffer of |size| bytes: at most |max| characters,
// up to the first NUL. Empty, with the one-line diagnostic, when it holds a
// control character.
std::string board_text(const char* what, const char* buf, std::size_t max) {
  std::string text(buf, strnlen(buf, max));
  if (has_control_chars(text)) {
    refuse(kOp, what, text);
    return std::string();
  }
  return text;
}

// ---- MAC addresses ----

std::string mac_text(const unsigned char m[6]) {
  return strf("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

bool all_zero(const unsigned char m[6]) {
  for (int i = 0; i < 6; ++i) {
    if (m[i]) return false;
  }
  return true;
}

// A group address loses its first byte; an all-zero one gets |last|.
void sanitise_mac(unsigned char m[6], unsigned char last) {
  if (m[0] & 0x01) m[0] = 0x00;
  if (all_zero(m)) m[5] = last;
}

// The address minus one, as a 48-bit number.
void decrement_mac(unsigned char m[6]) {
  for (int i = 5; i >= 0; --i) {
    if (m[i]-- != 0) break;
  }
}

// ---- WPS UUID ----

// MD5 over "WSC/UUID", the LAN MAC without colons and "WSC_UUID", each with
// its terminating NUL; the version nibble goes into byte 8 and the variant
// bits into byte 6.
std::string wps_uuid(const std::string& lan_hwaddr) {
  std::string hex;
  for (char c : lan_hwaddr) {
    if (c != ':') hex += c;
  }
  static const unsigned char kHead[] = "WSC/UUID";
  static const unsigned char kTail[] = "WSC_UUID";
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, kHead, sizeof kHead);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>(hex.c_str()), static_cast<unsigned>(hex.size() + 1));
  MD5Update(&ctx, kTail, sizeof kTail);
  unsigned char d[16];
  MD5Final(d, &ctx);
  d[8] = static_cast<unsigned char>((d[8] & 0x0F) | 0x30);
  d[6] = static_cast<unsigned char>((d[6] & 0x3F) | 0x80);
  std::string uuid = "0x";
  for (unsigned char b : d) uuid += strf("%02x", b);
  return uuid;
}

// ---- Wireless defaults ----

void set_5g_channels(const char* wlg, const char* wlh) {
  set("wlg_channel", wlg);
  set("wlg_temp_channel", wlg);
  set("wlh_channel", wlh);
  set("wlh_temp_channel", wlh);
}

void set_5g_channels_by_mode() {
  set_5g_channels(match("wlg_mode", "HT80") ? "44" : "0", match("wlh_mode", "HT80") ? "153" : "0");
}

void set_5g_channel_defaults(const std::string& sku_name, const std::string& region) {
  static const char* const kLowBandRegions[] = {"1", "5", "6", "7", "14"};
  if (sku_name == "NA") return set_5g_channels_by_mode();
  if (region.empty()) return set_5g_channels("44", "153");
  for (const char* r : kLowBandRegions) {
    if (region == r) return set_5g_channels("44", "100");
  }
  set_5g_channels_by_mode();
}

// |ssid| with |suffix| appended; a name that would pass the 32 characters an
// SSID holds is shortened first, so the suffix survives.
std::string with_suffix(std::string ssid, const char* suffix) {
  std::size_t room = kSsidMax - std::strlen(suffix);
  if (ssid.size() > room) ssid.resize(room);
  return ssid + suffix;
}

struct Band {
  int number;
  const char* preset_ssid;
  const char* preset_passphrase;
};
constexpr Band kBands[] = {
    {1, "wla_preset_ssid", "wla_preset_passphrase"},
    {2, "wlg_preset_ssid", "wlg_preset_passphrase"},
    {3, "wlh_preset_ssid", "wlh_preset_passphrase"},
};

void set_wps_configured(const char* const* keys) {
  for (const char* const* k = keys; *k; ++k) set(*k, "1");
}

void set_band1_credentials(const std::string& ssid, const std::string& passphrase) {
  if (ssid.empty() || passphrase.empty()) return;
  static const char* const kConfigured[] = {"wl_wps_config_state", "wl0_wps_config_state", nullptr};
  set("wla_ssid", ssid);
  set("wla_passphrase", passphrase);
  set("wla_secu_type", "WPA2-PSK");
  set_wps_configured(kConfigured);
  set("lan_wps_oob", "disabled");
  set("allow_registrar_config", "0");
}

void set_band2_credentials(std::string ssid, const std::string& passphrase) {
  if (ssid.empty() || passphrase.empty()) return;
  static const char* const kConfigured[] = {"wl_wps_config_state", "wl0_wps_config_state", "wl1_wps_config_state",
                                            nullptr};
  if (ssid.find("-1") == std::string::npos) ssid = with_suffix(ssid, "-1");
  set("wlg_ssid", ssid);
  set("wlg_passphrase", passphrase);
  set("wlg_secu_type", "WPA2-PSK");
  set_wps_configured(kConfigured);
  set("lan_wps_oob", "disabled");
  set("allow_registrar_config", "0");
}

void set_band3_credentials(const std::string& ssid, const std::string& passphrase) {
  if (match("wl_5g_bandsteering", "1")) {
    set("wlh_ssid", tarnNvramConfig_get("wlg_ssid"));
    set("wlh_passphrase", tarnNvramConfig_get("wlg_passphrase"));
    set("wlh_secu_type", tarnNvramConfig_get("wlg_secu_type"));
    return;
  }
  if (!ssid.empty() && !passphrase.empty()) {
    set("wlh_ssid", ssid);
    set("wlh_passphrase", passphrase);
    set("wlh_secu_type", "WPA2-PSK");
    set("wl2_wps_config_state", "1");
    return;
  }
  std::string name = cut(tarnNvramConfig_get("wlg_preset_ssid"), kSsidSize);
  if (name.empty()) return;
  if (name.find("-1") != std::string::npos) {
    name.back() = '2';
  } else {
    name = with_suffix(name, "-2");
  }
  set("wlh_ssid", name);
  set("wlh_passphrase", tarnNvramConfig_get("wlg_passphrase"));
  set("wlh_secu_type", "WPA2-PSK");
  set("wl2_wps_config_state", "1");
}

void import_preset_credentials(bool load_defaults) {
  for (const Band& band : kBands) {
    char ssid_buf[kSsidSize] = {};
    char passphrase_buf[kPassphraseSize] = {};
    std::string ssid, passphrase;
    if (bd_read_ssid(ssid_buf, kSsidSize, band.number) >= 0) {
      ssid = board_text(strf("ssid of band %d", band.number).c_str(), ssid_buf, kSsidSize - 1);
    }
    if (bd_read_passphrase(passphrase_buf, kPassphraseSize, band.number) >= 0) {
      passphrase = board_text(strf("passphrase of band %d", band.number).c_str(), passphrase_buf, kPassphraseSize - 1);
    }
    set(band.preset_ssid, ssid);
    set(band.preset_passphrase, passphrase);
    if (!load_defaults) continue;
    if (band.number == 1) set_band1_credentials(ssid, passphrase);
    if (band.number == 2) set_band2_credentials(ssid, passphrase);
    if (band.number == 3) set_band3_credentials(ssid, passphrase);
  }
}

// ---- read_bd ----

struct RadioLed {
  const char* key;
  int gpio;
  unsigned on;
  unsigned off;
};
constexpr RadioLed kRadioLeds[] = {
    {"wl0_radio", 13, kLedWl0On, kLedWl0Off},
    {"wl1_radio", 12, kLedWl1On, kLedWl1Off},
    {"wl2_radio", 16, kLedWl2On, kLedWl2Off},
};

struct DomeLed {
  const char* key;
  unsigned radio_on;
  unsigned radio_off;
  unsigned dome_on;
  unsigned dome_off;
};
constexpr DomeLed kDomeLeds[] = {
    {"wl0_radio", kLedWl0On, kLedWl0Off, kDomeWl0On, kDomeWl0Off},
    {"wl1_radio", kLedWl1On, kLedWl1Off, kDomeWl1On, kDomeWl1Off},
};

void set_radio_leds() {
  bool leds_off = match("led_settings", "turn_off");
  bool any_on = false;
  for (const RadioLed& r : kRadioLeds) {
    if (match(r.key, "1")) {
      any_on = true;
      if (!leds_off) sys::system(strf("gpio %d 0", r.gpio).c_str());
      send_wps_led_cmd(r.on, 1);
    } else {
      sys::system(strf("gpio %d 1", r.gpio).c_str());
      send_wps_led_cmd(r.off, 0);
    }
  }
  if (!any_on) {
    sys::system("gpio 14 0");
  } else if (!leds_off && match("led_gpio_status", "1")) {
    sys::system("gpio 14 1");
  }
}

void set_power_table() {
  if ((match("sku_name", "WW") && match("gui_region", "Russian")) || match("sku_name", "RU")) {
    std::printf("### %s:%d Set Russian Power!\n", "main", 1515);
    tarnNvramConfig_setPAParam_RU2(1);
  } else {
    std::printf("### %s:%d Set Normal Power!\n", "main", 1520);
    tarnNvramConfig_setPAParam_RU2(0);
  }
}

void set_dome_leds() {
  for (const DomeLed& d : kDomeLeds) {
    if (match(d.key, "1")) {
      send_wps_led_cmd(d.radio_on, 0);
      if (match("dome_led_status", "ON")) {
        send_wps_led_cmd(d.dome_on, 3);
      } else if (match("dome_led_status", "OFF")) {
        send_wps_led_cmd(d.dome_off, 2);
      }
    } else {
      send_wps_led_cmd(d.radio_off, 0);
      send_wps_led_cmd(d.dome_off, 0);
    }
  }
}

}  // namespace

int import_board_data() {
  std::puts("Reading board data...");
  unsigned char lan[6] = {}, wan[6] = {};
  bd_read_eth_mac(lan, wan);
  sanitise_mac(lan, 0x01);
  sanitise_mac(wan, 0x02);

  std::string lan_text = mac_text(lan);
  for (const char* key : {"lan_hwaddr", "et0macaddr", "macaddr", "0:macaddr"}) set(key, lan_text);
  for (const char* key : {"1:macaddr", "2:macaddr"}) {
    if (match("enable_sta_mode", "0") || (match("enable_sta_mode", "1") && match("bridge_interface", "0"))) {
      decrement_mac(lan);
    }
    if (all_zero(lan)) {
      std::puts("default LAN MAC!");
      lan[5] = 0x10;
    }
    set(key, mac_text(lan));
  }

  std::string wan_text = mac_text(wan);
  set("et1macaddr", wan_text);
  if (match("ipv6ready", "1")) set("et0macaddr", wan_text);
  if (tarnNvramConfig_get("wan_hwaddr2").empty()) set("wan_hwaddr2", wan_text);
  if (match("wan_hwaddr_sel", "0")) {
    set("wan_hwaddr", wan_text);
  } else {
    char user_mac[kWanHwaddr2Size];
    tarnNvramConfig_read("wan_hwaddr2", user_mac, sizeof user_mac);
    set("wan_hwaddr", user_mac);
  }

  char board_id[kBoardIdSize] = {};
  bd_read_board_id(board_id, kBoardIdSize);
  set("board_id", board_text("board id", board_id, kBoardIdSize - 1));

  // An eight-digit PIN fills its buffer: it is read by length, never past it.
  char pin_buf[kPinSize] = {};
  std::string pin;
  if (bd_read_pin(pin_buf, kPinSize) == 0) {
    pin.assign(pin_buf, strnlen(pin_buf, kPinSize));
    if (pin.empty() || pin.find_first_not_of("0123456789") != std::string::npos) {
      refuse(kOp, "PIN", pin);
      pin.clear();
    }
  }
  set("wps_device_pin", pin.empty() ? kDefaultPin : pin);

  std::string uuid = wps_uuid(tarnNvramConfig_get("lan_hwaddr"));
  std::printf("WSC UUID: %s\n", uuid.c_str());
  set("wps_uuid", uuid);

  unsigned char two[2] = {};
  char sku_name_buf[kSkuNameSize] = {}, sku_lang_buf[kSkuLangSize] = {};
  char region_buf[kRegionSize] = {}, time_zone_buf[kTimeZoneSize] = {};
  int sku = bd_read_sku_info(two, sku_name_buf, kSkuNameSize, sku_lang_buf, kSkuLangSize, region_buf, kRegionSize,
                             time_zone_buf, kTimeZoneSize);
  std::string sku_name, sku_lang;
  if (sku >= 0) {
    sku_name = board_text("SKU name", sku_name_buf, kSkuNameSize - 1);
    sku_lang = board_text("SKU language", sku_lang_buf, kSkuLangSize - 1);
  }
  set("sku_name", sku_name);
  set("sku_lang", sku_lang);
  std::string region = board_text("region", region_buf, kRegionSize - 1);
  std::string time_zone = board_text("time zone", time_zone_buf, kTimeZoneSize - 1);

  bool load_defaults = match("load_defaults", "1");
  if (load_defaults) {
    if (!region.empty()) set("wla_region", region);
    if (!time_zone.empty()) set("time_zone", time_zone);
    set_5g_channel_defaults(sku_name, region);
  }
  import_preset_credentials(load_defaults);
  return 0;
}

int read_bd_main(int, char**) {
  import_board_data();
  static const char* const kNtpRecord[] = {"pot", "ntp_record", nullptr};
  static const char* const kMacRecord[] = {"pot", "mac_record", nullptr};
  _eval(kNtpRecord, ">/dev/console", 0, nullptr);
  _eval(kMacRecord, ">/dev/console", 0, nullptr);
  convert_wlan_params();
  set_radio_leds();
  load_rf_param();
  set_power_table();
  set_dome_leds();
  return 0;
}
