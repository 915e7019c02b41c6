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
        // Encryption switched off or weakened.
        "cipher none",
        "cipher NONE",
        "data-ciphers AES-256-GCM:none",
        "auth none",
        "tls-cipher eNULL",
        "comp-lzo",
        "compress lz4",
        "allow-compression yes",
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
        {"<cert>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
         "</cert >\nup /bin/sh\n",
         ""},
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

} // namespace
