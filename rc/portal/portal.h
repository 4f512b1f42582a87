// Captive-portal commands: the portal service and the operator steer the
// portal engine (redirection, authorised clients, URL whitelist) from the
// command line. Each checks its words, makes one call into the engine and
// returns the engine's result; a word not of its form prints the command's
// usage and returns -1.
#pragma once

// EnableTrafficRedirect <enable> [port] [guest wireless only] [url_ext]
int EnableTrafficRedirect_main(int argc, char** argv);
// EditAuthorizedList <operation> <mac>
int EditAuthorizedList_main(int argc, char** argv);
// EditURLWhiteList <operation> <URL> <match type>; -5 for a URL of 1024
// characters or more.
int EditURLWhiteList_main(int argc, char** argv);
