// Made once by tools/make-msg-test-key: the key block of the message-connection tests
// and the test peer, with the server's private value. Test-only: never a deployment's.
#pragma once

// [Servers] KeyBlock: tag 1, generator, 512-bit prime, server public value (little-endian).
inline constexpr char MSG_TEST_KEY_BLOCK_HEX[] =
    "0100000004000000539bba6498a9999ba57db6d7eb02de8af5f55b76893c7efe"
    "075a32d9c0d1721bd797af1f19eb57146bd6510b5def0cf39e18dd03b8818a60"
    "c6496597f43569cb2fa54269b9d611a63f68a2d4a89860466a80f1514e0a1715"
    "cc5fd2bbc1cb98136e8ef6f65de22499817527f7f825129e40685c6ba6f59aff"
    "5c69e0f704b002ae";
// The server's private exponent, little-endian.
inline constexpr char MSG_TEST_SERVER_PRIVATE_HEX[] =
    "915274509746c394c690812e2075ec17151e497deeadcabe60471f93e1a6be86"
    "8dfbff67903ea6f8bc0e8b6f2c5333ee07c1a464e4618b4abd790ff20cde20b4";
