// The board-data import with every board item and the store keys it reads
// drawn from the input: read_bd, tarn_init (which imports again) or the
// import alone. Input records (see fuzz_input.h):
//   arg:op=import|read_bd|tarn_init
//   data:NAME=BYTES    a board item ("bd_lan_mac", "bd_board_id", "bd_pin",
//                      "bd_sku_name"... see docs/platform.md); NUL bytes and
//                      items longer than their buffers allowed
//   result:NAME=N      the result of a device call ("bd_read_board_id"...)
//   nvram:NAME=VALUE
// Whatever the board holds: every key the run sets from it holds no control
// character and stays within the length its buffer gives it, the MAC and
// PIN keys have their form, and no shell command gains an outside word.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_commands.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_tmp.h"
#include "platform/fake_platform.h"
#include "rc/bringup/bringup.h"

namespace {

// The longest value of each key the import fills from a board buffer.
struct Limit {
  const char* key;
  std::size_t max;
};
constexpr Limit kLimits[] = {
    {"board_id", 63},
    {"sku_name", 7},
    {"sku_lang", 31},
    {"wla_region", 3},
    {"time_zone", 7},
    {"wps_device_pin", 8},
    {"wan_hwaddr", 19},
    {"wla_preset_ssid", 32},
    {"wlg_preset_ssid", 32},
    {"wlh_preset_ssid", 32},
    {"wla_preset_passphrase", 63},
    {"wlg_preset_passphrase", 63},
    {"wlh_preset_passphrase", 63},
    {"wla_ssid", 32},
    {"wlg_ssid", 32},
    {"wlh_ssid", 32},
    {"wla_passphrase", 63},
    {"wlg_passphrase", 63},
    {"wlh_passphrase", 63},
};
// Keys that hold a MAC address in the import's own form.
constexpr const char* kMacKeys[] = {"lan_hwaddr", "et0macaddr", "macaddr", "0:macaddr",
                                    "1:macaddr",  "2:macaddr",  "et1macaddr", "wan_hwaddr2"};

// Commands of the program's own that quote (tarn_init's VLAN settings): the
// journal check sets them aside, since no outside value is in them.
constexpr const char* kFixedCommands[] = {
    "shell nvram set vlan1ports=\"3 2 1 0 5*\"",
    "shell nvram set vlan2ports=\"4 5u\"",
    "shell nvram set vlan1hwname=\"et0\"",
    "shell nvram set vlan2hwname=\"et0\"",
};

std::vector<std::string> without_fixed_commands(const std::vector<std::string>& journal) {
  std::vector<std::string> out;
  for (const std::string& l : journal) {
    bool fixed = false;
    for (const char* c : kFixedCommands) fixed = fixed || l == c;
    if (!fixed) out.push_back(l);
  }
  return out;
}

bool is_mac_text(const std::string& v) {
  if (v.size() != 17) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    bool ok = i % 3 == 2 ? v[i] == ':' : std::string_view("0123456789ABCDEF").find(v[i]) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The keys the import copies from others, and whence: a copy of a stored
// value (or the start of one, which is what a buffer of the store's own read
// keeps) is no finding of the import; a copy of a key the run set is checked
// there.
struct Copy {
  const char* key;
  const char* source;
};
constexpr Copy kCopies[] = {
    {"wan_hwaddr", "wan_hwaddr2"},
    {"wlh_ssid", "wlg_ssid"},
    {"wlh_passphrase", "wlg_passphrase"},
    {"wlh_secu_type", "wlg_secu_type"},
};

bool copied(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
            const std::string& key, const std::string& value) {
  for (const Copy& c : kCopies) {
    if (key != c.key) continue;
    auto was = before.find(c.source);
    if (was != before.end() && was->second.compare(0, value.size(), value) == 0) return true;
    auto now = after.find(c.source);
    if (now != after.end() && now->second == value) return true;
  }
  return false;
}

void check_store(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  for (const auto& [key, value] : after) {
    auto was = before.find(key);
    if ((was != before.end() && was->second == value) || copied(before, after, key, value)) continue;
    fuzz_require(!has_control_chars(value) && !fuzz_has_nul(value), "a key set with a control character",
                 key + "=" + value);
    for (const Limit& l : kLimits) {
      if (key == l.key) fuzz_require(value.size() <= l.max, "a key set longer than its buffer", key + "=" + value);
    }
    for (const char* mac : kMacKeys) {
      if (key == mac) fuzz_require(is_mac_text(value), "a MAC key set to a non-MAC", key + "=" + value);
    }
    if (key == "wps_device_pin") {
      fuzz_require(!value.empty() && value.find_first_not_of("0123456789") == std::string::npos,
                   "a PIN that is not digits", value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_clean_tmp();
  FakePlatform fake;
  std::string op = "read_bd";
  for (const FuzzRecord& r : fuzz_records(data, size)) {
    if (r.kind == "data" && !fuzz_has_nul(r.name)) {
      fake.data[r.name] = r.value;
    } else if (r.kind == "result" && !fuzz_has_nul(r.name)) {
      fake.results[r.name] = std::atoi(r.value.c_str());
    } else if (r.kind == "nvram" && !fuzz_has_nul(r.name) && !fuzz_has_nul(r.value)) {
      fake.nvram[r.name] = r.value;
    } else if (r.kind == "arg" && r.name == "op") {
      op = r.value;
    }
  }
  const std::map<std::string, std::string> before = fake.nvram;
  char name[] = "read_bd";
  char* argv[] = {name, nullptr};
  if (op == "import") {
    import_board_data();
  } else if (op == "tarn_init") {
    tarn_init_main(1, argv);
  } else {
    read_bd_main(1, argv);
  }
  fuzz_check_commands(without_fixed_commands(fake.journal));
  check_store(before, fake.nvram);
  return 0;
}
