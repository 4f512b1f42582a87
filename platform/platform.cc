// The calls of platform.h: each writes its journal line and forwards the
// effect to the current implementation.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#include "platform/format.h"
#include "platform/platform_impl.h"

namespace {

// The one implementation that every call in this file reaches through platform(). It stays null
// until set_platform installs one, so set_platform must run before any other call here.
Platform* g_platform = nullptr;

// Every journal line passes through journal_escape before platform().record stores it. The calls
// below build their line with strf and hand it here before forwarding their effect.
void emit(const std::string& line) { platform().record(journal_escape(line)); }

// The journal shows a null text argument as "(null)". The same text reaches device_call, so a null
// and the literal "(null)" arrive there alike.
const char* text_or_null(const char* s) { return s ? s : "(null)"; }

// "call NAME ARGS": a call into a device-only part.
int call(const char* name, const std::string& args = std::string()) {
  // With no arguments the line is just "call NAME". The same args string goes to both the journal
  // and device_call. For example, nfApi_setAlg("ftp", 1) writes "call nfApi_setAlg ftp 1".
  emit(args.empty() ? strf("call %s", name) : strf("call %s %s", name, args.c_str()));
  return platform().device_call(name, args);
}

std::string dotted(std::uint32_t host_order) {
  return strf("%u.%u.%u.%u", host_order >> 24, (host_order >> 16) & 0xff,
              (host_order >> 8) & 0xff, host_order & 0xff);
}

// Reads the four bytes in memory order. An address already in network byte order therefore prints
// its first octet first on any host.
std::string dotted_net(std::uint32_t net_order) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&net_order);
  return strf("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// Six bytes as uppercase hex pairs, for example "00:11:22:AA:BB:CC".
std::string mac_text(const unsigned char mac[6]) {
  return strf("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
              mac[4], mac[5]);
}

// Board data item |name| copied into a C buffer of |size| bytes as the
// device's flash area holds it: an item that does not fit fills the buffer
// whole and stays unterminated, as a damaged area would hand it over.
bool board_item(const char* name, char* buf, int size) {
  // An absent item, or a size of zero or less, returns false and leaves the buffer unwritten.
  std::string value;
  if (!platform().device_data(name, &value) || size <= 0) return false;
  std::size_t n = value.size() < static_cast<std::size_t>(size) ? value.size() : static_cast<std::size_t>(size);
  std::memcpy(buf, value.data(), n);
  if (n < static_cast<std::size_t>(size)) buf[n] = '\0';
  return true;
}

}  // namespace

// Dereferences the installed implementation without a check, so set_platform must have been given
// a non-null pointer first.
Platform& platform() { return *g_platform; }

// Returns the previous implementation, so a caller can put it back after swapping in another.
Platform* set_platform(Platform* p) {
  Platform* old = g_platform;
  g_platform = p;
  return old;
}

// ---- Configuration store -------------------------------------------------

std::string tarnNvramConfig_get(const char* name) {
  // A null name and an unset name both give an empty text. So does a name set to the empty value,
  // so a caller cannot tell the three apart.
  std::string_view v;
  if (!name || !platform().nvram_find(name, &v)) return std::string();
  return std::string(v);
}

// An unset name never matches, not even an empty |value|.
int tarnNvramConfig_match(const char* name, const char* value) {
  std::string_view v;
  return name && value && platform().nvram_find(name, &v) && v == value;
}

// An unset name also gives 0, so this is not the negation of match. For example, an unset name
// compared with "x" gives 0 from both calls.
int tarnNvramConfig_invmatch(const char* name, const char* value) {
  std::string_view v;
  return name && value && platform().nvram_find(name, &v) && v != value;
}

// With size 0 the call returns at once and writes nothing, not even a terminator.
int tarnNvramConfig_read(const char* name, char* buf, std::size_t size) {
  if (size == 0) return 0;
  std::string_view v;
  if (!name || !platform().nvram_find(name, &v)) v = std::string_view();
  // Keeps one byte for the terminator. For example, the value "abcdef" in a buffer of 4 becomes
  // "abc".
  std::size_t n = v.size() < size - 1 ? v.size() : size - 1;
  if (n > 0) std::memcpy(buf, v.data(), n);  // an unset name has no data at all
  buf[n] = '\0';
  return 0;
}

int tarnNvramConfig_set(const char* name, const char* value) {
  // A null value is stored and journaled as the empty text, so the line reads "nvram set NAME=".
  emit(strf("nvram set %s=%s", name, value ? value : ""));
  return platform().nvram_set(name, value ? value : "");
}

int tarnNvramConfig_unset(const char* name) {
  emit(strf("nvram unset %s", name));
  return platform().nvram_unset(name);
}

int tarnNvramConfig_save() {
  emit("nvram commit");
  return platform().nvram_save();
}

int tarnNvramConfig_setPAParam_RU2(int russian) {
  return call("tarnNvramConfig_setPAParam_RU2", strf("%d", russian));
}

// ---- Command runner --------------------------------------------------------

int _eval(const char* const argv[], const char* path, int /*timeout*/,
          int* ppid) {
  // A null or empty argv returns -1 before any journal line is written.
  if (!argv || !argv[0]) return -1;
  const char* out_path = nullptr;
  // Only a path that starts with '>' names an output file. Any other path, and the timeout, have
  // no effect.
  if (path && path[0] == '>') out_path = path + 1;
  std::string line = "eval";
  // "/dev/console" is journaled as " console"; any other file as " >FILE". Background runs add "
  // bg". For example: "eval console bg ifconfig eth0 up".
  if (out_path) line += std::strcmp(out_path, "/dev/console") == 0 ? " console" : strf(" >%s", out_path);
  if (ppid) line += " bg";
  for (const char* const* a = argv; *a; ++a) {
    line += ' ';
    line += *a;
  }
  // The line is written before the command runs, so a command that fails still appears in the
  // journal.
  emit(line);
  return platform().eval(argv, out_path, ppid);
}

// ---- Event log -------------------------------------------------------------

int pavoWriteLog(const char* text, int len, int code) {
  // Keeps at most |len| characters and stops at the text's end. For example, "hello" with len 3
  // gives "hel". A null text or a len of zero or less gives an empty event.
  std::string t(text ? text : "", text && len > 0 ? std::strlen(text) < static_cast<std::size_t>(len) ? std::strlen(text) : static_cast<std::size_t>(len) : 0);
  emit(strf("log 0x%X %s", code, t.c_str()));
  return platform().write_log(t, code);
}

int pavoSetLogFilter(int mask) {
  return call("pavoSetLogFilter", strf("0x%X", static_cast<unsigned>(mask)));
}

// ---- NAT engine ------------------------------------------------------------

int nfApi_natUnhook(const char* ifname) { return call("nfApi_natUnhook", text_or_null(ifname)); }
int nfApi_natLanHook(const char* ifname) { return call("nfApi_natLanHook", text_or_null(ifname)); }
int nfApi_natLanUnhook(int unused) { return call("nfApi_natLanUnhook", strf("%d", unused)); }
int nfApi_natHook(const char* ifname) { return call("nfApi_natHook", text_or_null(ifname)); }
int nfApi_natPptpWanHook(const char* ifname) { return call("nfApi_natPptpWanHook", text_or_null(ifname)); }
int nfApi_setAlg(const char* alg, int on) { return call("nfApi_setAlg", strf("%s %d", text_or_null(alg), on)); }
int nfApi_setDropAlgPacket(const char* alg, int drop) {
  return call("nfApi_setDropAlgPacket", strf("%s %d", text_or_null(alg), drop));
}
int tarnNat_DoConnRecovery() { return call("tarnNat_DoConnRecovery"); }
int nfApi_fwDMZRuleSet(int rule, int enable, std::uint32_t addr) {
  // DMZ addresses come in network byte order, so they are printed with dotted_net. The policy
  // addresses below come in host order and use dotted.
  return call("nfApi_fwDMZRuleSet", strf("%d %d %s", rule, enable, dotted_net(addr).c_str()));
}
int nfApi_natSetInboundFilter(int on) { return call("nfApi_natSetInboundFilter", strf("%d", on)); }
int nfApi_natEnable() { return call("nfApi_natEnable"); }
int nfApi_natWanIfCnt(int* count) {
  int r = call("nfApi_natWanIfCnt");
  std::string v;
  // The count comes from device data, not from the call's result. When no data is given it is 1;
  // the call's own value is still returned.
  if (count) *count = platform().device_data("nfApi_natWanIfCnt", &v) ? std::atoi(v.c_str()) : 1;
  return r;
}
int nfApi_natDisable() { return call("nfApi_natDisable"); }
int nfApi_fwPolicyAdd(int kind, const char* name, int protocol,
                      std::uint16_t first_port, std::uint16_t last_port,
                      std::uint32_t first_addr, std::uint32_t last_addr,
                      int trailing) {
  return call("nfApi_fwPolicyAdd",
              strf("%d %s %d %u %u %s %s %d", kind, text_or_null(name), protocol,
                   first_port, last_port, dotted(first_addr).c_str(),
                   dotted(last_addr).c_str(), trailing));
}
int nfApi_fwPolicyClear() { return call("nfApi_fwPolicyClear"); }
int nfApi_natSetRegion(const char* region) { return call("nfApi_natSetRegion", text_or_null(region)); }
int nfApi_setDeviceListenPort(int service, int port, int on) {
  return call("nfApi_setDeviceListenPort", strf("%d %d %d", service, port, on));
}
int nfApi_natSetWanLanConflictFlag(int on) { return call("nfApi_natSetWanLanConflictFlag", strf("%d", on)); }
int nfApi_SetDayLightSaving(int on) { return call("nfApi_SetDayLightSaving", strf("%d", on)); }
int nfApi_feature_get(unsigned* mask) {
  int r = call("nfApi_feature_get");
  std::string v;
  // strtoul with base 0 accepts both "0x1F" and "31". A mask with no device data reads as 0.
  if (mask) *mask = platform().device_data("nfApi_feature_get", &v) ? static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 0)) : 0;
  return r;
}
int nfApi_feature_set(unsigned mask) { return call("nfApi_feature_set", strf("0x%X", mask)); }
int nfApi_fwEchoRespSet(int on) { return call("nfApi_fwEchoRespSet", strf("%d", on)); }
int nfApi_fbcp_set_enable(int enable, int port, int guest_only, const char* url_ext) {
  return call("nfApi_fbcp_set_enable", strf("%d %d %d %s", enable, port, guest_only, text_or_null(url_ext)));
}
int nfApi_fbcp_add_mac(const unsigned char mac[6]) { return call("nfApi_fbcp_add_mac", mac_text(mac)); }
int nfApi_fbcp_del_mac(const unsigned char mac[6]) { return call("nfApi_fbcp_del_mac", mac_text(mac)); }
int nfApi_fbcp_clear_mac(int unused) { return call("nfApi_fbcp_clear_mac", strf("%d", unused)); }
int nfApi_fbcp_add_whitelist(const char* url, int full_match) {
  return call("nfApi_fbcp_add_whitelist", strf("%s %d", text_or_null(url), full_match));
}
int nfApi_fbcp_del_whitelist(const char* url) { return call("nfApi_fbcp_del_whitelist", text_or_null(url)); }
int nfApi_fbcp_clear_whitelist(int unused) { return call("nfApi_fbcp_clear_whitelist", strf("%d", unused)); }

// ---- Board data, LEDs, RF --------------------------------------------------

int bd_read_eth_mac(unsigned char lan[6], unsigned char wan[6]) {
  int r = call("bd_read_eth_mac");
  std::string v;
  // A MAC that is absent or does not parse as six bytes leaves all six bytes zero. Each of the two
  // addresses is handled independently.
  if (!platform().device_data("bd_lan_mac", &v) || !ether_atoe(v.c_str(), lan)) std::memset(lan, 0, 6);
  if (!platform().device_data("bd_wan_mac", &v) || !ether_atoe(v.c_str(), wan)) std::memset(wan, 0, 6);
  return r;
}

int bd_read_board_id(char* buf, int size) {
  int r = call("bd_read_board_id", strf("%d", size));
  // A missing item leaves an empty text when there is room for one. The result is the call's value
  // either way.
  if (!board_item("bd_board_id", buf, size) && size > 0) buf[0] = '\0';
  return r;
}

int bd_read_pin(char* buf, int size) {
  call("bd_read_pin", strf("%d", size));
  std::string v;
  // The call's own result is ignored here. The return is 0 or -1, decided only by the data and the
  // size.
  if (!platform().device_data("bd_pin", &v) || v.empty() || size <= 0) return -1;
  // The PIN fills the buffer; it is terminated only when there is room.
  std::size_t n = v.size() < static_cast<std::size_t>(size) ? v.size() : static_cast<std::size_t>(size);
  std::memcpy(buf, v.data(), n);
  if (n < static_cast<std::size_t>(size)) buf[n] = '\0';
  return 0;
}

int bd_read_sku_info(unsigned char /*two*/[2], char* name, int name_size,
                     char* lang, int lang_size, char* region, int region_size,
                     char* timezone, int timezone_size) {
  call("bd_read_sku_info");
  // Only the SKU name decides the result. The language, region and time zone buffers stay
  // unchanged when their items are absent, and |two| is never read.
  if (!board_item("bd_sku_name", name, name_size)) return -1;
  board_item("bd_sku_lang", lang, lang_size);
  board_item("bd_sku_region", region, region_size);
  board_item("bd_sku_timezone", timezone, timezone_size);
  return 0;
}

int bd_read_ssid(char* buf, int size, int band) {
  call("bd_read_ssid", strf("%d %d", size, band));
  // The item name carries the band number. For example, band 2 reads "bd_ssid2".
  return board_item(strf("bd_ssid%d", band).c_str(), buf, size) ? 0 : -1;
}

int bd_read_passphrase(char* buf, int size, int band) {
  call("bd_read_passphrase", strf("%d %d", size, band));
  return board_item(strf("bd_passphrase%d", band).c_str(), buf, size) ? 0 : -1;
}

int send_wps_led_cmd(unsigned code, int value) { return call("send_wps_led_cmd", strf("0x%X %d", code, value)); }
int convert_wlan_params() { return call("convert_wlan_params"); }
int load_rf_param() { return call("load_rf_param"); }

// ---- Network and system helpers --------------------------------------------

int ifconfig(const char* ifname, int flags, const char* addr, const char* netmask) {
  // Journaled here rather than through call, because set_interface takes the raw pointers, nulls
  // included, instead of one argument string. kIfUpFlags shows as 0x1343.
  emit(strf("call ifconfig %s 0x%X %s %s", text_or_null(ifname), static_cast<unsigned>(flags),
            text_or_null(addr), text_or_null(netmask)));
  return platform().set_interface(ifname, flags, addr, netmask);
}

int route_add(const char* ifname, int metric, const char* dst, const char* gateway, const char* genmask) {
  emit(strf("call route_add %s %d %s %s %s", text_or_null(ifname), metric, text_or_null(dst),
            text_or_null(gateway), text_or_null(genmask)));
  // route_add and route_del share change_route; the first argument is true to add and false to
  // delete.
  return platform().change_route(true, ifname, metric, dst, gateway, genmask);
}

int route_del(const char* ifname, int metric, const char* dst, const char* gateway, const char* genmask) {
  emit(strf("call route_del %s %d %s %s %s", text_or_null(ifname), metric, text_or_null(dst),
            text_or_null(gateway), text_or_null(genmask)));
  return platform().change_route(false, ifname, metric, dst, gateway, genmask);
}

int add_routes(const char* ifname) { return call("add_routes", text_or_null(ifname)); }
int del_routes(const char* ifname) { return call("del_routes", text_or_null(ifname)); }
int preset_wan_routes(const char* ifname) { return call("preset_wan_routes", text_or_null(ifname)); }
int wait_for_ppp_to_terminate() { return call("wait_for_ppp_to_terminate"); }
int set_eth_mac(const char* ifname, const unsigned char mac[6]) {
  return call("set_eth_mac", strf("%s %s", text_or_null(ifname), mac_text(mac).c_str()));
}

// Reads the clock only, so it writes no journal line.
unsigned long sys_uptime() { return platform().uptime(); }
int sys_set_timezone() { return call("sys_set_timezone"); }
int cleanResolvDotConf(int mode, const char* scratch) {
  return call("cleanResolvDotConf", strf("%d %s", mode, text_or_null(scratch)));
}

int getReservedAddr(char (*macs)[128], char (*addrs)[128]) {
  call("getReservedAddr");
  // The reservations are kept as two space-separated lists of equal order.
  std::string ips = tarnNvramConfig_get("dhcp_resrv_ip");
  std::string mac_list = tarnNvramConfig_get("dhcp_resrv_mac");
  // Each list is cut at 64 tokens of at most 127 characters, which are the table's limits.
  int n_ip = getTokens(ips.c_str(), " ", addrs, 64);
  int n_mac = getTokens(mac_list.c_str(), " ", macs, 64);
  // A chosen count stands for a platform that reports another number than
  // the table holds (tests and the lab); the table itself stays 64 slots.
  std::string chosen;
  if (platform().device_data("getReservedAddr count", &chosen)) return std::atoi(chosen.c_str());
  // The smaller count keeps addresses and MACs paired by position. For example, three addresses
  // and two MACs give 2.
  return n_ip < n_mac ? n_ip : n_mac;
}

int arp_reply_control(const ArpReplyRecord& record) {
  // Clamps the loop to the 64 slots, so -5 gives 0 and 100 gives 64. The journal still shows the
  // count as given.
  int count = record.count < 0 ? 0 : record.count > 64 ? 64 : record.count;
  // The precision stops at 11 characters, so a 12-byte enable field without a terminator is never
  // read past its end. The %.127s below bounds each 128-byte slot the same way.
  std::string args = strf("%.11s %d", record.enable, record.count);
  // Filled slots only, each as MAC=ADDRESS with its index.
  for (int i = 0; i < count; ++i) {
    // Empty slots are skipped but keep their index. A table with slots 0 and 2 filled journals "
    // 0:..." and " 2:...".
    if (record.macs[i][0] || record.addrs[i][0]) args += strf(" %d:%.127s=%.127s", i, record.macs[i], record.addrs[i]);
  }
  return call("arp_reply_control", args);
}

int pvEnableLanEthernetPort() { return call("pvEnableLanEthernetPort"); }
int pvDisableLanEthernetPort() { return call("pvDisableLanEthernetPort"); }

// ---- IPv6 helpers that ask the device --------------------------------------

int get_eth_link_status(int port, std::string* state) {
  int r = call("get_eth_link_status", strf("%d", port));
  // A port without device data reads as "Up".
  if (state && !platform().device_data(strf("get_eth_link_status %d", port), state)) *state = "Up";
  return r;
}

bool ipv6rd_record_from_text(const std::string& text, unsigned char* record) {
  char slots[4][128];
  // Exactly four blank-separated fields are required. With more or fewer, the record is left
  // untouched.
  if (!record || getTokens(text.c_str(), " ", slots, 4) != 4) return false;
  // Zeroing first terminates any text that is shorter than its place.
  std::memset(record, 0, kIpv6rdRecordSize);
  // The enabled field keeps only its low byte, so "257" is stored as 1.
  record[kIpv6rdEnabledAt] = static_cast<unsigned char>(std::strtol(slots[0], nullptr, 10));
  long mask = std::strtol(slots[1], nullptr, 10);
  // The parsed number is clamped into 32 bits before it is copied in host order.
  std::int32_t mask32 = mask < INT32_MIN ? INT32_MIN : mask > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(mask);
  std::memcpy(record + kIpv6rdMaskLenAt, &mask32, sizeof mask32);
  auto place = [&](const char* value, std::size_t at, std::size_t end) {
    std::size_t n = std::strlen(value);
    // Copies without a terminator and never past |end|. The prefix has 32 bytes and the relay 64,
    // so a "2001:db8::/32" prefix is ended by the zeroed bytes after it.
    std::memcpy(record + at, value, n < end - at ? n : end - at);
  };
  place(slots[2], kIpv6rdPrefixAt, kIpv6rdRelayAt);
  place(slots[3], kIpv6rdRelayAt, kIpv6rdRecordSize);
  return true;
}

int get_6rd_auto_params(unsigned char* record) {
  int r = call("get_6rd_auto_params");
  std::string v;
  // Without device data, or with text that does not parse, the record keeps its previous bytes.
  if (record && platform().device_data("get_6rd_auto_params rule", &v)) ipv6rd_record_from_text(v, record);
  return r;
}

int getinst_ipv6rd_rules_shared(unsigned char* record, int index) {
  int r = call("getinst_ipv6rd_rules_shared", strf("%d", index));
  std::string v;
  // Every path writes the call's journal line first. Without a record, only index 0 is accepted,
  // and it returns the rule count, or 0 when the device gives none.
  if (!record) {
    if (index != 0) return -1;
    return platform().device_data("getinst_ipv6rd_rules_shared count", &v) ? std::atoi(v.c_str()) : 0;
  }
  if (!platform().device_data(strf("getinst_ipv6rd_rules_shared %d", index), &v) ||
      !ipv6rd_record_from_text(v, record)) {
    // A missing or malformed rule returns 1. A parsed rule returns the call's own result.
    return 1;
  }
  return r;
}

// ---- Predicates and actions ------------------------------------------------

int is_single_session_pppoe() { return call("is_single_session_pppoe"); }
// Each predicate's answer is exactly device_call's result for its name.
int is_ru_region() { return call("is_ru_region"); }
int is_china_specific_support() { return call("is_china_specific_support"); }
int need_to_run_telnetenabled() { return call("need_to_run_telnetenabled"); }
int single_session_pppoe_check() { return call("single_session_pppoe_check"); }
int fbwifi_active() { return call("fbwifi_active"); }

// ---- Linux effects ---------------------------------------------------------

namespace sys {

int system(const char* command) {
  emit(strf("shell %s", text_or_null(command)));
  // A null command is journaled as "shell (null)" and returns -1 without running anything.
  return command ? platform().shell(command) : -1;
}

void sleep(unsigned seconds) {
  emit(strf("sleep %u", seconds));
  // Seconds are widened to 64 bits before scaling, so 3 becomes 3000000 microseconds. False marks
  // a plain sleep; sleep_poll passes true.
  platform().sleep_us(seconds * 1000000ULL, false);
}

void usleep(unsigned long microseconds) {
  emit(strf("usleep %lu", microseconds));
  platform().sleep_us(microseconds, false);
}

void sleep_poll(unsigned seconds) {
  // The journal line matches sys::sleep, so the journal does not show whether a sleep was a poll.
  emit(strf("sleep %u", seconds));
  platform().sleep_us(seconds * 1000000ULL, true);
}

int fork() {
  int pid = platform().fork();
  // Only a non-zero pid is journaled: the parent's child id, or a failure. The child gets 0 and
  // writes nothing, so one fork gives one line.
  if (pid != 0) emit(strf("fork %d", pid));
  return pid;
}

int execv(const char* path, const char* const argv[]) {
  std::string line = strf("exec %s", text_or_null(path));
  // A null argv is accepted and journals just "exec PATH".
  for (const char* const* a = argv; a && *a; ++a) line += strf(" %s", *a);
  emit(line);
  return platform().execv(path, argv);
}

int kill(int pid, int sig) {
  emit(strf("kill %d %d", pid, sig));
  return platform().kill(pid, sig);
}

int settimeofday(long seconds, long microseconds) {
  emit(strf("settimeofday %ld %ld", seconds, microseconds));
  return platform().settimeofday(seconds, microseconds);
}

int settimeofday_zone(const long* seconds, long microseconds, int minutes_west, int dst_type) {
  if (seconds) {
    // With a time the line carries both the clock and the zone. With a null |seconds| only the
    // zone is journaled, for example "settimeofday zone -60 0".
    emit(strf("settimeofday %ld %ld zone %d %d", *seconds, microseconds, minutes_west, dst_type));
  } else {
    emit(strf("settimeofday zone %d %d", minutes_west, dst_type));
  }
  return platform().settimeofday_zone(seconds, microseconds, minutes_west, dst_type);
}

int sethostname(const char* name) {
  emit(strf("sethostname %s", text_or_null(name)));
  // A null name is set as the empty text.
  return platform().sethostname(name ? name : "");
}

int mount(const char* source, const char* target, const char* type, unsigned long flags, const char* data) {
  emit(strf("mount %s %s %s %lu %s", text_or_null(source), text_or_null(target), text_or_null(type), flags,
            text_or_null(data)));
  return platform().mount(source, target, type, flags, data);
}

int mknod(const char* path, unsigned mode, unsigned major, unsigned minor) {
  // The mode is printed in octal, for example 020644 for a character device.
  emit(strf("mknod %s 0%o %u %u", text_or_null(path), mode, major, minor));
  return platform().mknod(path, mode, major, minor);
}

// Reading kernel tables, opening devices and closing them write no journal line.
std::string read_kernel_table(const char* path) { return platform().read_kernel_table(path); }

int open_device(const char* path) { return platform().open_device(path); }

int ioctl_value(int fd, unsigned long request, long value) {
  emit(strf("ioctl %s 0x%lX %ld", platform().device_path(fd).c_str(), request, value));
  // The integer travels in the pointer argument. A size of 0 tells the implementation that it is a
  // value, not a block.
  return platform().ioctl(fd, request, reinterpret_cast<void*>(value), 0);
}

int ioctl_block(int fd, unsigned long request, void* block, std::size_t size) {
  std::string hex;
  const unsigned char* b = static_cast<const unsigned char*>(block);
  // Two lowercase hex digits per byte, so bytes 01 and FF journal as "01ff". A size of 0 journals
  // an empty dump.
  for (std::size_t i = 0; i < size; ++i) hex += strf("%02x", b[i]);
  emit(strf("ioctl %s 0x%lX %s", platform().device_path(fd).c_str(), request, hex.c_str()));
  return platform().ioctl(fd, request, block, size);
}

void close_device(int fd) { platform().close_device(fd); }

}  // namespace sys

// ---- Kernel tables that a kernel may lack (/proc/mtd) ----
namespace sys {
bool open_kernel_table(const char* path, std::string* out) { return platform().open_kernel_table(path, out); }
}  // namespace sys

// ---- Waiting for a child process ---------------------------------------------

namespace sys {

int waitpid(int pid, int* status) {
  // The line is written before the wait begins, so a wait that never returns still shows in the
  // journal.
  emit(strf("wait %d", pid));
  return platform().waitpid(pid, status);
}

}  // namespace sys
