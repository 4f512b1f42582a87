// The PPPoE, PPTP, L2TP or IPv6 PPPoE set-up (record
// "arg:op=pppoe|pptp|l2tp|pppoe_ipv6", PPPoE when none) with every stored setting drawn from the input (records
// "nvram:NAME=VALUE", see fuzz_input.h), then the files pppd reads
// taken apart as pppd does: words split at blanks, quotes grouping, a
// backslash taking the next character. Every line has the directive and
// the number of words the program writes, every secrets line is one entry
// of four words, and the pty command holds no shell character of a value's.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "rc/wan/wan.h"

namespace {

// pppd's reading of one line into words. False when a quote is left open or
// a '#' starts a comment (the program writes neither).
bool words_of(std::string_view line, std::vector<std::string>* words) {
  words->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    if (line[i] == '#') return false;
    std::string w;
    char quote = 0;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (quote) {
        if (c == quote) {
          quote = 0;
        } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
          w += line[++i];
        } else {
          w += c;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '\\' && i + 1 < line.size()) {
        w += line[++i];
      } else if (c == ' ' || c == '\t') {
        break;
      } else {
        w += c;
      }
    }
    if (quote) return false;
    words->push_back(w);
  }
  return true;
}

// Directives the options files hold, with their word counts.
const std::map<std::string, std::size_t> kDirectives = {
    {"defaultroute", 1}, {"noauth", 1},   {"persist", 1},           {"demand", 1},      {"+ipv6", 1},
    {"ipcp-accept-local", 1}, {"ipcp-accept-remote", 1}, {"noipdefault", 1}, {"ktune", 1},
    {"default-asyncmap", 1},  {"noaccomp", 1}, {"nopcomp", 1}, {"noccp", 1}, {"novj", 1}, {"nobsdcomp", 1},
    {"nodeflate", 1}, {"lock", 1}, {"usepeerdns", 1}, {"noip", 1},
    {"pty", 2}, {"user", 2}, {"mtu", 2}, {"mru", 2}, {"holdoff", 2}, {"lcp-echo-interval", 2},
    {"lcp-echo-failure", 2}, {"maxfail", 2}, {"disconnect", 2}, {"unit", 2}, {"pap-max-authreq", 2},
    {"chap-max-challenge", 2}, {"idle", 2}, {"ipv6", 2}, {"connect", 2}, {"ipcp-restart", 2},
    {"lcp-restart", 2}, {"linkname", 2},
};

// The DHCP client beside a PPTP or L2TP set-up: its bound event sets the
// handshake key the set-up polls, at the third poll.
class FuzzPlatform : public FakePlatform {
 public:
  int polls = 0;
  void sleep_us(unsigned long long microseconds, bool poll) override {
    FakePlatform::sleep_us(microseconds, poll);
    if (poll && ++polls == 3) nvram["pptp_dhcp_enabled"] = nvram["l2tp_dhcp_enabled"] = "1";
  }
};

void check_options(const char* path) {
  bool exists = false;
  std::string all = fuzz_read_file(path, &exists);
  if (!exists) return;
  std::size_t pos = 0;
  std::vector<std::string> words;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    std::string_view line(all.data() + pos, end - pos);
    pos = end + 1;
    fuzz_require(words_of(line, &words), "an options line pppd would read otherwise", line);
    fuzz_require(!words.empty(), "an empty options line", path);
    const std::string& first = words[0];
    auto it = kDirectives.find(first);
    if (it == kDirectives.end()) {
      // The fixed local address: "ADDRESS:" (":" alone when none is set,
      // which pppd reads as no address of either end).
      fuzz_require(words.size() == 1 && !first.empty() && first.back() == ':' &&
                       (first.size() == 1 || valid_ipv4(std::string_view(first).substr(0, first.size() - 1))),
                   "an options line of no known directive", line);
      continue;
    }
    fuzz_require(words.size() == it->second, "an options line with a word too many or too few", line);
    if (first == "pty") {
      fuzz_require(words[1].find_first_of("'`$;|&<>()\\\n") == std::string::npos,
                   "a pty command with a shell character", line);
    }
  }
}

void check_secrets(const char* path) {
  bool exists = false;
  std::string all = fuzz_read_file(path, &exists);
  if (!exists) return;
  std::size_t pos = 0;
  std::vector<std::string> words;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    fuzz_require(end != std::string::npos, "a secrets file without a final newline", all);
    std::string_view line(all.data() + pos, end - pos);
    pos = end + 1;
    fuzz_require(words_of(line, &words) && words.size() == 4 && words[1] == "*" && words[3] == "*",
                 "a secrets line that is not one entry", line);
  }
}

void clean_ppp() {
  const char* files[] = {"/tmp/ppp/options",       "/tmp/ppp/peers/options", "/tmp/ppp/pap-secrets",
                         "/tmp/ppp/chap-secrets",  "/tmp/ppp/pppoe_session", "/tmp/ppp/pppoe2_session",
                         "/tmp/ppp/no_ppp2",       "/tmp/resolv.conf",       "/tmp/ppp/pptpIp",
                         "/tmp/ppp/l2tpIp",        "/tmp/l2tp/l2tpd.conf",   "/tmp/l2tp/l2tpd.info",
                         "/tmp/ppp/optionsv6",     "/tmp/ppp/pap-secrets-ipv6", "/tmp/ppp/chap-secrets-ipv6",
                         "/tmp/ppp/pppoev6_session"};
  for (const char* f : files) std::remove(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ::mkdir("/tmp/ppp", 0755);
  ::mkdir("/tmp/ppp/peers", 0755);
  clean_ppp();
  ::mkdir("/tmp/l2tp", 0755);
  FuzzPlatform fake;
  std::string op = "pppoe";
  for (const FuzzRecord& r : fuzz_records(data, size)) {
    if (r.kind == "nvram" && !fuzz_has_nul(r.name) && !fuzz_has_nul(r.value)) {
      fake.nvram[r.name] = fuzz_marked(r.value);
    } else if (r.kind == "arg" && r.name == "op") {
      op = r.value;
    }
  }
  if (op == "pptp") {
    start_pptp("eth0", 0);
  } else if (op == "l2tp") {
    start_l2tp("eth0", 0);
  } else if (op == "pppoe_ipv6") {
    start_pppoe_ipv6();
  } else {
    start_pppoe("eth0", 0);
  }
  fuzz_check_lines_not_injected("/tmp/l2tp/l2tpd.conf");
  fuzz_check_lines_not_injected("/tmp/ppp/pptpIp");
  fuzz_check_lines_not_injected("/tmp/ppp/l2tpIp");
  check_options("/tmp/ppp/options");
  check_options("/tmp/ppp/peers/options");
  check_secrets("/tmp/ppp/pap-secrets");
  check_secrets("/tmp/ppp/chap-secrets");
  check_options("/tmp/ppp/optionsv6");
  check_secrets("/tmp/ppp/pap-secrets-ipv6");
  check_secrets("/tmp/ppp/chap-secrets-ipv6");
  fuzz_check_lines_not_injected("/tmp/ppp/pppoev6_session");
  fuzz_check_journal(fake.journal);
  return 0;
}
