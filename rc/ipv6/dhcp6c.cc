// The WAN's DHCPv6 client, dhcp6c, with the router-solicitation tool rtsol:
// its configuration and user-class files, its start in two flavours (DNS
// servers only; a delegated prefix only), and the client files of the
// DHCPv6 conformance tests.
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/ipv6/ipv6.h"

namespace {

// The same path as the detection probe's configuration, so a start here replaces that file.
constexpr char kConf[] = "/tmp/dhcp6c.conf";
constexpr char kUserConf[] = "/tmp/dhcp6c_user.conf";

// The body lines of each flavour's interface block.
constexpr const char* kDnsOnly[] = {"user-class user_config_file;\n", "request domain-name-servers;\n"};
// The prefix flavour adds iapd-only and the prefix-delegation request ahead of the DNS request.
constexpr const char* kPrefixOnly[] = {"user-class user_config_file;\n", "iapd-only;\n", "request prefix-delegation;\n",
                                       "request domain-name-servers;\n"};

struct TestFile {
  const char* path;
  // Initializers shorter than three leave the remaining entries null, and the writer skips them.
  const char* body[3];  // null-terminated when shorter
};
constexpr TestFile kTestFiles[] = {
    {"/tmp/dhcp6c_rfc3315.conf", {"iana-only;\n"}},
    {"/tmp/dhcp6c_rfc3646_dns.conf", {"iana-only;\n", "request domain-name-servers;\n"}},
    {"/tmp/dhcp6c_rfc3646_domain.conf", {"iana-only;\n", "request domain-list;\n"}},
    {"/tmp/dhcp6c_rfc3736_dns.conf", {"information-only;\n", "request domain-name-servers;\n"}},
    {"/tmp/dhcp6c_rfc3736_domain.conf", {"information-only;\n", "request domain-list;\n"}},
    {"/tmp/dhcp6c_rfc3736_dns_domain.conf",
     {"information-only;\n", "request domain-name-servers;\n", "request domain-list;\n"}},
};

// N lets the range-for write every line of either flavour's array; these arrays hold no null
// entries.
template <std::size_t N>
int start_client(const char* op, const char* ifname, const char* const (&body)[N]) {
  std::string w = ifname ? ifname : "";
  // The checks come before any file is written, so a refusal leaves earlier files unchanged.
  if (!ifname_or_refuse(op, "interface", w)) return -1;
  std::string user_class = tarnNvramConfig_get("ipv6_system_name");
  // The user class is one line of its file.
  if (has_control_chars(user_class)) {
    refuse(op, "ipv6_system_name", user_class);
    return -1;
  }

  std::FILE* f = std::fopen(kConf, "w");
  if (!f) {
    std::printf("%s: Unable to open '%s', errno=%d\n", op, kConf, errno);
    return -1;
  }
  std::fprintf(f, "interface %s {\n", w.c_str());
  for (const char* line : body) std::fputs(line, f);
  std::fputs("};\n", f);
  std::fclose(f);

  // If this open fails, the configuration has already been written but no client is started.
  f = std::fopen(kUserConf, "w");
  if (!f) {
    std::printf("%s: Unable to open '%s', errno=%d\n", op, kUserConf, errno);
    return -1;
  }
  std::fprintf(f, "user_class %s\n", user_class.c_str());
  std::fclose(f);

  // The debug command runs in the background and does not pass the user-class file, though that
  // file is still written.
  if (tarnNvramConfig_match("dhcp6c_debug", "1")) {
    sys::system(strf("dhcp6c -c %s -D -f %s &", kConf, w.c_str()).c_str());
  } else {
    sys::system(strf("dhcp6c -c %s -u %s %s", kConf, kUserConf, w.c_str()).c_str());
  }
  // rtsol runs after dhcp6c in both flavours.
  sys::system(strf("rtsol -d -I %s", w.c_str()).c_str());
  return 0;
}

}  // namespace

int start_dhcp6c(const char* ifname) { return start_client("start_dhcp6c", ifname, kDnsOnly); }

int start_dhcp6c_iapd(const char* ifname) { return start_client("start_dhcp6c_iapd", ifname, kPrefixOnly); }

int write_dhcp6c_test_files() {
  std::string w = tarnNvramConfig_get("wan_ifname");
  // Returns 0 whether the name is refused or the files are written.
  if (!ifname_or_refuse("write_dhcp6c_test_files", "wan_ifname", w)) return 0;
  for (const TestFile& t : kTestFiles) {
    std::FILE* f = std::fopen(t.path, "w");
    // A file that cannot be opened is skipped, and the rest are still written.
    if (!f) continue;
    std::fprintf(f, "interface %s {\n", w.c_str());
    for (const char* line : t.body) {
      if (line) std::fputs(line, f);
    }
    std::fputs("};\n", f);
    std::fclose(f);
  }
  return 0;
}

// True for ipv6_proto "autoconfig", or for "pppoe" or "auto" when the matching detected proto is
// "autoconfig", as ipv6_auto_mode records for ra 2 with a nonzero iapd.
bool ipv6_type_is_autoconfig() {
  return tarnNvramConfig_match("ipv6_proto", "autoconfig") ||
         (tarnNvramConfig_match("ipv6_proto", "pppoe") && tarnNvramConfig_match("ipv6_proto_pppoe", "autoconfig")) ||
         (tarnNvramConfig_match("ipv6_proto", "auto") && tarnNvramConfig_match("ipv6_proto_auto", "autoconfig"));
}
