#include "tunnel/OpenVPNProfileFilter.h"

#include "tunnel/OpenVPNProfileReader.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kAuthPath = "/home/a b/\"q\"#;/OrvelVPN/auth.txt";

QByteArray filtered(const QByteArray& profile) {
    return OpenVPNProfileFilter(kAuthPath).filtered(profile);
}

TEST(OpenVPNProfileFilterTest, HostileLines_AreDropped) {
    const QByteArray lines[] = {
        // Quotes glued to the next word, escapes, case, prefixes.
        "\"up\"\"/bin/sh -c id\"",
        "\"script-security\"2",
        "--up /bin/sh",
        "setenv opt up /bin/sh",
        "UP /bin/sh",
        "\\up /bin/sh",
        "plugin /tmp/x.so",
        "config /tmp/other.conf",
        "ignore-unknown-option up",
        "setenv FORWARD_COMPATIBLE 1",
        // Code loaded, files written or read, ports opened, the process detached.
        "providers legacy default",
        "pkcs11-providers /tmp/x.so",
        "engine dynamic",
        "log /etc/passwd",
        "log-append /etc/passwd",
        "status /etc/passwd 1",
        "writepid /etc/passwd",
        "replay-persist /etc/passwd",
        "http-proxy 10.0.0.1 8080 /etc/shadow basic",
        "socks-proxy 10.0.0.1 1080 /etc/shadow",
        "management 127.0.0.1 7505",
        "askpass /etc/shadow",
        "daemon",
        "cd /etc",
        "chroot /",
        "tmp-dir /etc",
        "dev-node /dev/sda",
        // Files named by directives that also take inline blocks.
        "ca /etc/shadow",
        "tls-auth /etc/shadow 1",
        "tls-crypt-v2 /etc/shadow",
        "crl-verify /etc/shadow",
        "auth-user-pass /etc/shadow",
        // Encryption switched off or weakened, compression on what is sent.
        "cipher none",
        "data-ciphers AES-256-GCM:none",
        "auth none",
        "tls-cipher eNULL",
        "compress lz5",
        "comp-lzo maybe",
        // Arguments of another form than the directive takes.
        "remote /etc/shadow",
        "remote h 1194 udp extra",
        "dev ../../etc/x",
        "key-direction 2",
        "redirect-gateway def1 /tmp/x",
        "verb 3 \"open",
        "remote " + QByteArray(300, 'h'),
    };
    for (const QByteArray& line : lines)
        EXPECT_EQ(filtered("client\n" + line + "\nnobind\n"), "client\nnobind\n") << line.data();
}

TEST(OpenVPNProfileFilterTest, ByteOrderMark_IsSkippedOnTheFirstLineOnly) {
    const QByteArray bom("\xEF\xBB\xBF");
    EXPECT_EQ(filtered(bom + "up /bin/sh\nclient\n"), "client\n");
    EXPECT_EQ(filtered(bom + "client\n" + bom + "nobind\n"), "client\n");
}

TEST(OpenVPNProfileFilterTest, KeptLines_AreWrittenBackFromTheirWords) {
    const struct {
        QByteArray line;
        QByteArray written;
    } cases[] = {
        {"\"remote\" h 1194 # comment", "remote h 1194\n"},
        {"--verb 3", "verb 3\n"},
        {"setenv opt tun-mtu 1400", "tun-mtu 1400\n"},
        {"verify-x509-name 'CN=a b' subject", "verify-x509-name \"CN=a b\" subject\n"},
        {"redirect-gateway def1 bypass-dhcp", "redirect-gateway def1 bypass-dhcp\n"},
        {"data-ciphers AES-256-GCM:CHACHA20-POLY1305",
         "data-ciphers AES-256-GCM:CHACHA20-POLY1305\n"},
        // Safe forms: the 2.5 name of the cipher list, compression accepted, never applied.
        {"ncp-ciphers AES-256-GCM:AES-256-CBC", "data-ciphers AES-256-GCM:AES-256-CBC\n"},
        {"allow-compression yes", "allow-compression asym\n"},
        {"allow-compression", "allow-compression asym\n"},
        {"comp-lzo", "comp-lzo\n"},
        {"compress lz4-v2", "compress lz4-v2\n"},
        // A profile that refuses compression keeps the server's framing only.
        {"comp-lzo adaptive\nallow-compression no", "comp-lzo no\nallow-compression no\n"},
        {"allow-compression no\ncompress lz4", "allow-compression no\ncompress stub\n"},
        // What counts is the last line OpenVPN will read, not one the filter drops.
        {"compress lz4\nallow-compression no\nallow-compression maybe",
         "compress stub\nallow-compression no\n"},
        {"compress lz4-v2\nsetenv opt allow-compression no",
         "compress stub-v2\nallow-compression no\n"},
        {"auth-user-pass " + OpenVPNProfileReader::quoted(kAuthPath),
         "auth-user-pass " + OpenVPNProfileReader::quoted(kAuthPath) + '\n'},
        {"# up /bin/sh", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filtered(c.line + '\n'), c.written) << c.line.data();
}

const QByteArray kCertificate = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\nAAAA==\n"
                                "-----END CERTIFICATE-----\n";

TEST(OpenVPNProfileFilterTest, InlineBlocks_KeepOnlyTheirPemText) {
    const struct {
        QByteArray profile;
        QByteArray written;
    } cases[] = {
        {"<ca>\n# issued by x\nCertificate:\n    Data: 1\n" + kCertificate + "</ca>\n",
         "<ca>\n" + kCertificate + "</ca>\n"},
        {"<tls-auth>\n#\n-----BEGIN OpenVPN Static key V1-----\n0a1b2c\n"
         "-----END OpenVPN Static key V1-----\n</tls-auth>\nkey-direction 1\n",
         "<tls-auth>\n-----BEGIN OpenVPN Static key V1-----\n0a1b2c\n"
         "-----END OpenVPN Static key V1-----\n</tls-auth>\nkey-direction 1\n"},
        // Not PEM: dropped whole, its lines never read as directives.
        {"<ca>\n/bin/sh -c id\n</ca>\nnobind\n", "nobind\n"},
        {"<up>\nup /bin/sh\n</up>\nnobind\n", "nobind\n"},
        {"<key>\n-----BEGIN PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nMIIB\n"
         "-----END PRIVATE KEY-----\n</key>\n",
         ""},
        // OpenVPN ends a block only at its exact tag: the rest would be the body, so
        // nothing of the profile is kept, not even what came before.
        {"client\nremote h\n<cert>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
         "</cert >\nup /bin/sh\n",
         ""},
        {"client\nremote h\n<cert>\n" + kCertificate + "</cert>\n",
         "client\nremote h\n<cert>\n" + kCertificate + "</cert>\n"},
        {"<cert>\n" + kCertificate + "up /bin/sh\n</cert>\n",
         "<cert>\n" + kCertificate + "</cert>\n"},
        // Connection profiles keep their allowed lines and need a server.
        {"<connection>\nremote h 1194\nhttp-proxy p 8080 /etc/shadow\nroute 10.0.0.0\n"
         "</connection>\n",
         "<connection>\nremote h 1194\n</connection>\n"},
        {"<connection>\nnobind\n</connection>\n", ""},
        {"<connection>\nremote h\n<tls-auth>\n</connection>\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filtered(c.profile), c.written) << c.profile.data();
}

// Each algorithm line beside one that differs from it in the algorithm alone.
TEST(OpenVPNProfileFilterTest, CryptoAllowList_KeepsNamedGoodAlgorithmsOnly) {
    const struct {
        QByteArray line;
        bool kept;
    } cases[] = {
        {"auth SHA256", true},
        {"auth NULL", false}, // OpenSSL's 0-bit digest
        {"auth sha3-512", true},
        {"auth MD5", false},
        {"cipher AES-256-CBC", true},
        {"cipher BF-CBC", false},
        {"data-ciphers AES-256-GCM:AES-128-CBC", true},
        {"data-ciphers AES-256-GCM:BF-CBC", false},
        {"data-ciphers-fallback AES-128-CBC", true},
        {"data-ciphers-fallback DES-EDE3-CBC", false},
        {"tls-cipher TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {"tls-cipher TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384:@SECLEVEL=0", false},
        {"tls-cipher ECDHE-RSA-AES256-GCM-SHA384:aNULL", false},
        {"tls-cipher EXPORT", false},
        {"tls-ciphersuites TLS_AES_256_GCM_SHA384", true},
        {"tls-ciphersuites TLS_AES_256_GCM_SHA384:TLS_NULL_SHA256", false},
    };
    for (const auto& c : cases) {
        QByteArrayList dropped;
        const QByteArray written =
            OpenVPNProfileFilter(kAuthPath).filtered(c.line + '\n', &dropped);
        EXPECT_EQ(written, c.kept ? c.line + '\n' : QByteArray()) << c.line.data();
        EXPECT_EQ(dropped.isEmpty(), c.kept) << c.line.data();
    }
}

// The file form of every directive that takes an inline block is dropped; the block,
// which differs only in carrying the key itself, is kept.
TEST(OpenVPNProfileFilterTest, KeysAndCertificates_OnlyInline) {
    for (const QByteArray name :
         {"ca", "cert", "key", "extra-certs", "tls-auth", "tls-crypt", "tls-crypt-v2"}) {
        const QByteArray block = '<' + name + ">\n" + kCertificate + "</" + name + ">\n";
        EXPECT_EQ(filtered(block), block) << name.data();
        EXPECT_EQ(filtered(name + " /root/secret.key\n"), "") << name.data();
    }
}

// A profile OpenVPN runs as a client of a server it checks, beside profiles that each
// lack one part of it.
TEST(OpenVPNProfileFilterTest, ClientProfile_NeedsClientServerAndCheck) {
    const QByteArray ca = "<ca>\n" + kCertificate + "</ca>\n";
    const QByteArray fingerprint = "peer-fingerprint " + QByteArray("AB:").repeated(31) + "AB\n";
    const struct {
        QByteArray profile;
        bool usable;
    } cases[] = {
        {"client\nremote h\n" + ca, true},
        {"remote h\n" + ca, false},
        {"tls-client\npull\nremote h\n" + ca, true},
        {"tls-client\nremote h\n" + ca, false},
        {"client\n<connection>\nremote h\n</connection>\n" + ca, true},
        {"client\n" + ca, false},
        {"client\nremote h\n" + fingerprint, true},
        {"client\nremote h\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const QByteArray written = filtered(c.profile);
        EXPECT_EQ(OpenVPNProfileFilter::clientProfileProblem(written).isEmpty(), c.usable)
            << c.profile.data();
    }
}

} // namespace
