// The lab's NAT engine: the engine calls carried out with nftables in the
// router's network namespace, chosen by RC_NAT_ENGINE=nftables (the lab sets
// it; everywhere else the engine's stand-in only records). The mapping is in
// docs/platform.md.
#pragma once

#include <string>
#include <vector>

// The nft commands, each an argument vector without the leading "nft", that
// carry out the engine call |name| with its journal arguments |args| (the
// text after "call NAME " in the trace). Empty for a call the back end only
// records. A value that is not what the call takes (an interface name, an
// address, a port) gives no command and |*refused| names it.
std::vector<std::vector<std::string>> nat_nftables_commands(const std::string& name, const std::string& args,
                                                            std::string* refused);

// The table, sets and chains every command above relies on (nft arguments;
// "add" leaves what exists as it is).
std::vector<std::string> nat_nftables_skeleton();
// The blank-separated words of one nft command text, as its argument vector.
std::vector<std::string> nft_words(const std::string& text);
