/*
 * Table-driven tests of the three captive-portal command handlers. check runs each case with a
 * fresh FakePlatform and puts the command name in front of the words, then compares three things:
 * the returned status, the captured standard output and the text the fake recorded for engine
 * calls. A refused command must print its usage text exactly and make no engine call. The last
 * test sets results on the fake to show that each handler returns the engine's value unchanged.
 */
#include "rc/portal/portal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "tests/support/capture.h"

namespace {

using Words = std::vector<std::string>;

// The usage texts are compared byte for byte with what a refused command prints, so any change to
// a handler's usage text must be made here as well.
constexpr char kRedirectUsage[] =
    "Usage: EnableTrafficRedirect <enable> [port] [guest wireless only] [url_ext]\n"
    " e.g.: EnableTrafficRedirect 1 8000 1\n"
    "       EnableTrafficRedirect 1 8000 0 \"/fbwifi/forward\"\n"
    "       EnableTrafficRedirect 0 \n";
constexpr char kAuthorizedUsage[] =
    "Usage: EditAuthorizedList <operation> <mac>\n"
    " e.g.: EditAuthorizedList add 001122334455\n"
    "       EditAuthorizedList delete 001122334455\n"
    "       EditAuthorizedList show\n"
    "       EditAuthorizedList clear\n";
constexpr char kWhiteListUsage[] =
    "Usage: EditURLWhiteList <operation> <URL> <match type>\n"
    " e.g.: EditURLWhiteList add http://www.portal.example/ prefix\n"
    "       EditURLWhiteList add http://www.portal.example/welcome.html full\n"
    "       EditURLWhiteList delete http://www.portal.example/ prefix\n"
    "       EditURLWhiteList show\n"
    "       EditURLWhiteList clear\n";

// One command line and what it must do: the status, the standard output and
// the engine call (empty: none).
struct Case {
  Words args;  // after the program name
  int status;
  std::string out;
  // The engine call as the fake records it, without its newline; check adds the newline, and an
  // empty value means the fake must have recorded nothing at all.
  std::string call;
};

// A new FakePlatform for each case keeps calls recorded in one case out of the next; the handler
// sees argc as the number of words plus one.
void check(int (*handler)(int, char**), const char* name, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FakePlatform fake;
    Words argv = c.args;
    argv.insert(argv.begin(), name);
    std::string out;
    std::string shown;
    // Each word is shown in brackets and cut to 40 characters, so a failure on the 4096- or
    // 100000-character cases still gives a short message.
    for (const std::string& a : c.args) shown += " [" + a.substr(0, 40) + "]";
    EXPECT_EQ(run_handler(handler, argv, &out), c.status) << name << shown;
    EXPECT_EQ(out, c.out) << name << shown;
    EXPECT_EQ(fake.text(), c.call.empty() ? "" : c.call + "\n") << name << shown;
  }
}

// The enable word must read as 0 or 1, and 0 ignores every later word and calls the engine with
// port 0, guest flag 0 and an empty extension. With 1, the port and guest flag are required and
// the port must lie in 0 to 65535. The guest flag becomes 1 for any nonzero number and 0 for a
// word that is not a number. The optional extension must start with a slash, must not end with one
// and may hold no blank or control character; a fifth word is refused.
TEST(EnableTrafficRedirect, ArgumentTable) {
  const char* u = kRedirectUsage;
  // One slash and 1022 letters make 1023 characters, which pass; one more letter gives 1024, which
  // is refused.
  std::string long_ext = "/" + std::string(1022, 'a');
  check(EnableTrafficRedirect_main, "EnableTrafficRedirect",
        {
            {{}, -1, u, ""},
            {{"1"}, -1, u, ""},
            {{"1", "8000"}, -1, u, ""},
            {{"1", "8000", "1"}, 0, "", "call nfApi_fbcp_set_enable 1 8000 1 "},
            {{"1", "8000", "7"}, 0, "", "call nfApi_fbcp_set_enable 1 8000 1 "},
            {{"1", "8000", "no"}, 0, "", "call nfApi_fbcp_set_enable 1 8000 0 "},
            {{"1", "65535", "0"}, 0, "", "call nfApi_fbcp_set_enable 1 65535 0 "},
            {{"1", "0", "0"}, 0, "", "call nfApi_fbcp_set_enable 1 0 0 "},
            {{"1", "65536", "0"}, -1, u, ""},
            {{"1", "-1", "0"}, -1, u, ""},
            // Beyond an int: stays out of range instead of wrapping to 0.
            {{"1", "4294967296", "0"}, -1, u, ""},
            {{"4294967297", "80", "0"}, -1, u, ""},
            {{"2", "80", "0"}, -1, u, ""},
            {{"-1"}, -1, u, ""},
            {{"1", "8000", "0", "/fbwifi/forward"}, 0, "", "call nfApi_fbcp_set_enable 1 8000 0 /fbwifi/forward"},
            {{"1", "8000", "0", "fbwifi/forward"}, -1, u, ""},
            {{"1", "8000", "0", "/fbwifi/"}, -1, u, ""},
            {{"1", "8000", "0", "/"}, -1, u, ""},
            {{"1", "8000", "0", ""}, -1, u, ""},
            {{"1", "8000", "0", "/a b"}, -1, u, ""},
            {{"1", "8000", "0", "/a\nb"}, -1, u, ""},
            {{"1", "8000", "0", "/a\x7f"}, -1, u, ""},
            {{"1", "8000", "0", long_ext}, 0, "", "call nfApi_fbcp_set_enable 1 8000 0 " + long_ext},
            {{"1", "8000", "0", long_ext + "b"}, -1, u, ""},
            {{"1", "8000", "0", "/x", "more"}, -1, u, ""},
            // Switching off ignores the rest, whatever it is.
            {{"0"}, 0, "", "call nfApi_fbcp_set_enable 0 0 0 "},
            {{"0", "99999", "x", "bad/"}, 0, "", "call nfApi_fbcp_set_enable 0 0 0 "},
            {{"zero"}, 0, "", "call nfApi_fbcp_set_enable 0 0 0 "},
        });
}

// The MAC must be exactly twelve hexadecimal digits in either case, with no prefix, separator or
// blank, and must not be all zeros; the engine receives it in upper case with colons. Operation
// words are case-sensitive, add and delete refuse a missing or extra word, and show ignores an
// extra one. show reaches the engine as an add of the all-zero address, and clear reaches it as a
// clear with 0.
TEST(EditAuthorizedList, ArgumentTable) {
  const char* u = kAuthorizedUsage;
  check(EditAuthorizedList_main, "EditAuthorizedList",
        {
            {{}, -1, u, ""},
            {{"add", "AABBCCDDEEFF"}, 0, "", "call nfApi_fbcp_add_mac AA:BB:CC:DD:EE:FF"},
            {{"add", "0a1b2c3d4e5f"}, 0, "", "call nfApi_fbcp_add_mac 0A:1B:2C:3D:4E:5F"},
            {{"delete", "001122334455"}, 0, "", "call nfApi_fbcp_del_mac 00:11:22:33:44:55"},
            {{"add", "00112233445G"}, -1, u, ""},
            {{"add", "00112233445"}, -1, u, ""},
            {{"add", "0011223344556"}, -1, u, ""},
            {{"add", "000000000000"}, -1, u, ""},
            {{"add", "00:11:22:33:4"}, -1, u, ""},
            {{"add", "0x1122334455"}, -1, u, ""},
            {{"add", " 01122334455"}, -1, u, ""},
            {{"add", "00112233445\n"}, -1, u, ""},
            {{"add", std::string(4096, 'A')}, -1, u, ""},
            {{"add"}, -1, u, ""},
            {{"delete", "001122334455", "x"}, -1, u, ""},
            {{"show"}, 0, "", "call nfApi_fbcp_add_mac 00:00:00:00:00:00"},
            {{"show", "ignored"}, 0, "", "call nfApi_fbcp_add_mac 00:00:00:00:00:00"},
            {{"clear"}, 0, "", "call nfApi_fbcp_clear_mac 0"},
            {{"Add", "001122334455"}, -1, u, ""},
            {{"list"}, -1, u, ""},
        });
}

TEST(EditURLWhiteList, ArgumentTable) {
  const char* u = kWhiteListUsage;
  // 19 characters of host and slash plus 1004 letters give 1023, which is accepted; one more
  // character reaches the 1024 that the header calls too long, and the handler returns -5 with its
  // own message.
  std::string url1023 = "www.portal.example/" + std::string(1023 - 19, 'p');
  check(EditURLWhiteList_main, "EditURLWhiteList",
        {
            {{}, -1, u, ""},
            {{"add", "http://www.portal.example/", "prefix"}, 0, "",
             "call nfApi_fbcp_add_whitelist www.portal.example/ 0"},
            {{"add", "https://www.portal.example/a", "full"}, 0, "",
             "call nfApi_fbcp_add_whitelist https://www.portal.example/a 1"},
            {{"add", "HTTP://www.portal.example/", "full"}, 0, "",
             "call nfApi_fbcp_add_whitelist HTTP://www.portal.example/ 1"},
            {{"add", "www.portal.example", "exact"}, -1, u, ""},
            {{"add", "www.portal.example"}, -1, u, ""},
            {{"add"}, -1, u, ""},
            {{"delete", "http://www.portal.example/"}, 0, "", "call nfApi_fbcp_del_whitelist www.portal.example/"},
            {{"delete", "www.portal.example", "whatever"}, 0, "", "call nfApi_fbcp_del_whitelist www.portal.example"},
            {{"add", url1023, "full"}, 0, "", "call nfApi_fbcp_add_whitelist " + url1023 + " 1"},
            {{"add", url1023 + "q", "full"}, -5, "whitelist too long!\n", ""},
            {{"delete", std::string(100000, 'x')}, -5, "whitelist too long!\n", ""},
            {{"add", "", "full"}, -1, "invalid url!\n", ""},
            // Nothing after http:// would ask the engine for its list.
            {{"add", "http://", "prefix"}, -1, "invalid url!\n", ""},
            {{"delete", "http://"}, -1, "invalid url!\n", ""},
            {{"add", "www.portal.example/a b", "full"}, -1, "invalid url!\n", ""},
            {{"add", "www.portal.example/\nfull", "full"}, -1, "invalid url!\n", ""},
            {{"delete", "www.portal.example\t"}, -1, "invalid url!\n", ""},
            {{"show"}, 0, "", "call nfApi_fbcp_add_whitelist  0"},
            {{"show", "a", "b"}, 0, "", "call nfApi_fbcp_add_whitelist  0"},
            {{"clear"}, 0, "", "call nfApi_fbcp_clear_whitelist 0"},
            {{"add", "a", "full", "x"}, -1, u, ""},
            {{"purge"}, -1, u, ""},
        });
}

// Statuses set on the fake by engine function name come back unchanged from the handlers,
// including a positive one.
TEST(Portal, TheEngineResultIsTheStatus) {
  FakePlatform fake;
  fake.results["nfApi_fbcp_set_enable"] = -3;
  fake.results["nfApi_fbcp_del_mac"] = 7;
  fake.results["nfApi_fbcp_clear_whitelist"] = -2;
  std::string out;
  EXPECT_EQ(run_handler(EnableTrafficRedirect_main, {"EnableTrafficRedirect", "0"}, &out), -3);
  EXPECT_EQ(run_handler(EditAuthorizedList_main, {"EditAuthorizedList", "delete", "001122334455"}, &out), 7);
  EXPECT_EQ(run_handler(EditURLWhiteList_main, {"EditURLWhiteList", "clear"}, &out), -2);
  EXPECT_EQ(out, "");
}

}  // namespace
