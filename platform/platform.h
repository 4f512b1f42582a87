// Every call the program makes to the device: the configuration store, the
// command runner, the event log, the NAT engine, board data and LEDs, the
// network and IPv6 helpers, the predicates, the kernel devices, and the Linux
// calls whose effect reaches beyond the program's own files.
//
// The calls carry the names the device library gives them, so that a handler
// reads like device code. Each one is written to the journal (see
// docs/trace.md) and forwarded to the current implementation (platform_impl.h):
// the real one on the device, in the sandbox and in the lab; the fake one in
// the tests. The pure helpers (address checks, token splitting, MD5, the IPv6
// text conversions) compute their answer here and leave no journal line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Configuration store -------------------------------------------------

// The value of |name|; an empty text when it is not set.
std::string tarnNvramConfig_get(const char* name);
// Non-zero when |name| is set and its value equals |value| exactly.
int tarnNvramConfig_match(const char* name, const char* value);
// Non-zero when |name| is set and its value differs from |value|.
int tarnNvramConfig_invmatch(const char* name, const char* value);
// Copies the value into |buf|: at most size - 1 characters, always
// terminated; an unset name gives an empty buffer. Returns 0.
int tarnNvramConfig_read(const char* name, char* buf, std::size_t size);
// Changes the running store; every process sees it at once. 0 or an errno.
int tarnNvramConfig_set(const char* name, const char* value);
// Removes |name| from the running store. 0 or an errno.
int tarnNvramConfig_unset(const char* name);
// Commits the running store to flash. 0 or an errno.
int tarnNvramConfig_save();
// Selects the RF power table: 1 the Russian one, 0 the normal one.
int tarnNvramConfig_setPAParam_RU2(int russian);

// ---- Command runner and shell --------------------------------------------

// Runs argv (null-terminated; argv[0] looked up on the search path). |path| is
// null or ">/dev/console" (output to the console device); |timeout| is 0 at
// every call site. Without |ppid| the call waits and returns the exit status;
// with it the call stores the child's process id there and returns 0 at once.
// A negative result means the command could not be run.
int _eval(const char* const argv[], const char* path, int timeout, int* ppid);

// ---- Event log -------------------------------------------------------------

enum : int {
  kLogInitialized = 0x80001,
  kLogInternetConnected = 0x80003,
  kLogInternetDisconnected = 0x80004,
  kLogIdleTimeout = 0x80005,
  kLogVpnClockNotSet = 0x8001E,
};
// Appends one event; a negative result means it could not be sent.
int pavoWriteLog(const char* text, int len, int code);
// Selects the event classes that are kept.
int pavoSetLogFilter(int mask);

// ---- NAT engine ------------------------------------------------------------

int nfApi_natUnhook(const char* ifname);  // null: every interface
int nfApi_natLanHook(const char* ifname);
int nfApi_natLanUnhook(int unused);
int nfApi_natHook(const char* ifname);
int nfApi_natPptpWanHook(const char* ifname);
int nfApi_setAlg(const char* alg, int on);
int nfApi_setDropAlgPacket(const char* alg, int drop);
int tarnNat_DoConnRecovery();
// |addr| in network byte order; 1 means success.
int nfApi_fwDMZRuleSet(int rule, int enable, std::uint32_t addr);
int nfApi_natSetInboundFilter(int on);
int nfApi_natEnable();
int nfApi_natWanIfCnt(int* count);
int nfApi_natDisable();
// Addresses in host byte order.
int nfApi_fwPolicyAdd(int kind, const char* name, int protocol,
                      std::uint16_t first_port, std::uint16_t last_port,
                      std::uint32_t first_addr, std::uint32_t last_addr,
                      int trailing);
int nfApi_fwPolicyClear();
int nfApi_natSetRegion(const char* region);
int nfApi_setDeviceListenPort(int service, int port, int on);
int nfApi_natSetWanLanConflictFlag(int on);
int nfApi_SetDayLightSaving(int on);
int nfApi_feature_get(unsigned* mask);
int nfApi_feature_set(unsigned mask);
// 1 means success.
int nfApi_fwEchoRespSet(int on);
// Captive portal.
int nfApi_fbcp_set_enable(int enable, int port, int guest_only,
                          const char* url_ext);
int nfApi_fbcp_add_mac(const unsigned char mac[6]);
int nfApi_fbcp_del_mac(const unsigned char mac[6]);
int nfApi_fbcp_clear_mac(int unused);
int nfApi_fbcp_add_whitelist(const char* url, int full_match);
int nfApi_fbcp_del_whitelist(const char* url);
int nfApi_fbcp_clear_whitelist(int unused);

// ---- Board data, LEDs, RF --------------------------------------------------

int bd_read_eth_mac(unsigned char lan[6], unsigned char wan[6]);
int bd_read_board_id(char* buf, int size);
// 0 when a PIN was read.
int bd_read_pin(char* buf, int size);
// Negative on failure.
int bd_read_sku_info(unsigned char two[2], char* name, int name_size,
                     char* lang, int lang_size, char* region, int region_size,
                     char* timezone, int timezone_size);
// band: 1 the 2.4 GHz radio, 2 the first 5 GHz radio, 3 the second one.
// Negative on failure.
int bd_read_ssid(char* buf, int size, int band);
int bd_read_passphrase(char* buf, int size, int band);
int send_wps_led_cmd(unsigned code, int value);
int convert_wlan_params();
int load_rf_param();

struct MD5_CTX {
  std::uint32_t state[4];
  std::uint64_t count;  // bytes hashed so far
  unsigned char buffer[64];
};
void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const unsigned char* data, unsigned len);
void MD5Final(unsigned char digest[16], MD5_CTX* ctx);

// ---- Network and system helpers --------------------------------------------

// Interface flags that bring an interface up: up, broadcast, running,
// promiscuous, all-multicast, multicast.
constexpr int kIfUpFlags = 0x1343;

// Sets an interface's flags and, when given, its IPv4 address and netmask.
int ifconfig(const char* ifname, int flags, const char* addr,
             const char* netmask);
int route_add(const char* ifname, int metric, const char* dst,
              const char* gateway, const char* genmask);
int route_del(const char* ifname, int metric, const char* dst,
              const char* gateway, const char* genmask);
// The user's configured routes of one interface.
int add_routes(const char* ifname);
int del_routes(const char* ifname);
int preset_wan_routes(const char* ifname);
int wait_for_ppp_to_terminate();
// "00:11:22:33:44:55" to six bytes; non-zero on success.
int ether_atoe(const char* text, unsigned char out[6]);
int set_eth_mac(const char* ifname, const unsigned char mac[6]);
// Non-zero when |text| is a valid dotted-quad IPv4 address.
int isValidIpAddr(const char* text);
// Splits |text| at any of |seps| into at most |max| slots of 128 bytes (each
// token cut at 127 characters). Returns the number of tokens stored.
int getTokens(const char* text, const char* seps, char (*slots)[128], int max);
std::string itoa(int value);
// Case-insensitive substring search; null when absent.
const char* stristr(const char* haystack, const char* needle);
unsigned long sys_uptime();
int sys_set_timezone();
// -1 means the caller installs |scratch| itself.
int cleanResolvDotConf(int mode, const char* scratch);
// Fills the two tables of 64 slots from the stored reservations; returns the
// number of entries (0 to 64).
int getReservedAddr(char (*macs)[128], char (*addrs)[128]);
struct ArpReplyRecord {
  char enable[12];
  std::int32_t count;
  char macs[64][128];
  char addrs[64][128];
};
int arp_reply_control(const ArpReplyRecord& record);
int pvEnableLanEthernetPort();
int pvDisableLanEthernetPort();

// ---- IPv6 helpers ----------------------------------------------------------

// Joins a prefix and an interface identifier given as text. 0 on success.
int create_ipv6_addr(const char* prefix, int prefix_len, const char* ifid,
                     std::string* out);
// 0 and the compressed form of a full address.
int compress_ipv6_addr(const char* full, std::string* out);
// The 64-bit modified EUI-64 identifier as four colon-separated hex groups.
int mac_addr_to_interface_id(const char* mac, std::string* out);
struct Inet6LinkLocal {
  std::string addr;  // compressed text
  int prefix_len = 0;
};
// 0 when the interface has a link-local address.
int get_inet6_link_local_info(const char* ifname, Inet6LinkLocal* record);
// The switch port's link state as text ("Up", "Down").
int get_eth_link_status(int port, std::string* state);
// A 6rd rule record: kIpv6rdRecordSize bytes, of which the program reads the
// enabled byte (1: enabled), the IPv4 mask length (32-bit, host order), the
// prefix text ("PREFIX/LENGTH", terminated before kIpv6rdRelayAt unless the
// record is damaged) and the border relay's dotted quad (terminated before
// the record's end unless damaged).
constexpr std::size_t kIpv6rdRecordSize = 136;
constexpr std::size_t kIpv6rdEnabledAt = 32;
constexpr std::size_t kIpv6rdMaskLenAt = 36;
constexpr std::size_t kIpv6rdPrefixAt = 40;
constexpr std::size_t kIpv6rdRelayAt = 72;
// The rule from the DHCP server's 6rd option into |record|. 0 when DHCP
// supplied parameters.
int get_6rd_auto_params(unsigned char* record);
// With a null record and index 0: the number of rules; else fills rule
// |index| (from 1) and returns 0 on success.
int getinst_ipv6rd_rules_shared(unsigned char* record, int index);
// The stand-ins' source of a rule: "ENABLED MASKLEN PREFIX/LENGTH RELAY"
// (blank-separated) into |record| as the device lays it out. A text field
// longer than its place fills it whole, unterminated, as a damaged record
// would hand it over. False when the text has not four fields.
bool ipv6rd_record_from_text(const std::string& text, unsigned char* record);

// ---- Predicates and actions ------------------------------------------------

int is_single_session_pppoe();
int is_ru_region();
int is_china_specific_support();
int need_to_run_telnetenabled();
int single_session_pppoe_check();
int fbwifi_active();

// ---- Linux effects ---------------------------------------------------------

namespace sys {

// Runs |command| through /bin/sh; the shell's status.
int system(const char* command);
// Sleeps, scaled by RC_SLEEP_SCALE in the real implementation.
void sleep(unsigned seconds);
void usleep(unsigned long microseconds);
// The sleep of a loop that waits for another process: never shorter than a
// few milliseconds, whatever the scale, so that the loop never spins.
void sleep_poll(unsigned seconds);
int fork();
int execv(const char* path, const char* const argv[]);
int kill(int pid, int sig);
int settimeofday(long seconds, long microseconds);
int sethostname(const char* name);
int mount(const char* source, const char* target, const char* type,
          unsigned long flags, const char* data);
int mknod(const char* path, unsigned mode, unsigned major, unsigned minor);
// The text of a kernel table such as /proc/net/route; empty when unreadable.
std::string read_kernel_table(const char* path);

// Kernel devices (/dev/tarn_nat_cli, /dev/spiv6): -1 and errno on failure.
int open_device(const char* path);
// A request whose argument is an integer passed by value.
int ioctl_value(int fd, unsigned long request, long value);
// A request whose argument is the address of |size| bytes at |block|.
int ioctl_block(int fd, unsigned long request, void* block, std::size_t size);
void close_device(int fd);

}  // namespace sys

// ---- Clock and time zone ---------------------------------------------------

namespace sys {

// settimeofday with a time-zone record: |minutes_west| of UTC and the
// daylight-saving type |dst_type|. A null |seconds| sets the zone only and
// leaves the clock running. 0, or -1 and errno.
int settimeofday_zone(const long* seconds, long microseconds, int minutes_west, int dst_type);

}  // namespace sys

// ---- Kernel tables that a kernel may lack (/proc/mtd) ----
namespace sys {
// False when the table |path| cannot be opened (no such table on this
// kernel); else true and its text in |out|, empty or not.
bool open_kernel_table(const char* path, std::string* out);
}  // namespace sys

// ---- Waiting for a child process ---------------------------------------------

namespace sys {

// Waits for the child |pid| to end (restarted when a signal interrupts it);
// its status in |status| when given. |pid|, or -1 on failure.
int waitpid(int pid, int* status);

}  // namespace sys
