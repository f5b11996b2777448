// `xkit rsa keygen`, `pubkey`, `encrypt` and `decrypt` as users meet them: a key made, its
// public half, round trips in both key forms, the key file's mode and the refusal to replace
// one, decryption refused with a public key or onto its own input, and keys exchanged with the
// `openssl` command both ways (PKCS#1 and PKCS#8 private keys, SubjectPublicKeyInfo and PKCS#1
// public keys, and the raw block operation on each side).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "tests/app/run_xkit.h"
#include "tests/platform/scratch_dir.h"

namespace xkit::test {
namespace {

class RsaKeys : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }
  static std::string Read(const std::string& path) { return ScratchDir::Contents(path); }
  static mode_t Mode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }
  // Runs a shell command line (the `openssl` tool); its exit status.
  static int Shell(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // keygen into `name`, which must succeed.
  std::string Keygen(const std::string& name, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"rsa", "keygen", "--bits", "1024", "-o", Path(name)};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = RunXkit(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return Path(name);
  }
  // encrypt with one key file, decrypt with the other: the message must come back.
  void ExpectRoundTrip(const std::string& publicKey, const std::string& privateKey) const {
    const std::string message("a message with \0 zero bytes \xFF and more", 38);
    const std::string in = Write("message.bin", message);
    RunResult run = RunXkit({"rsa", "encrypt", "--key", publicKey, in, Path("message.rsa")});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunXkit({"rsa", "decrypt", "--key", privateKey, Path("message.rsa")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, message) << publicKey << " / " << privateKey;
  }

  ScratchDir scratch_;
};

TEST_F(RsaKeys, KeygenPubkeyEncryptDecryptInBothForms) {
  const std::string text = Keygen("key.txt");
  const std::string content = Read(text);
  for (const char* name :
       {"\nn=", "\ne=65537\n", "\nd=", "\np=", "\nq=", "\ndp=", "\ndq=", "\nqinv="})
    EXPECT_NE(content.find(name), std::string::npos) << name;
  RunResult run = RunXkit({"rsa", "pubkey", "--key", text});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("\nd="), std::string::npos);
  const std::string publicText = Write("public.txt", run.out);
  ExpectRoundTrip(publicText, text);
  ExpectRoundTrip(text, text);  // a private key encrypts with its n and e

  const std::string pem = Keygen("key.pem", {"--pem", "--e", "65539"});
  EXPECT_TRUE(Read(pem).starts_with("-----BEGIN PRIVATE KEY-----\n"));
  run = RunXkit({"rsa", "pubkey", "--pem", "--key", pem, "-o", Path("public.pem")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Read(Path("public.pem")).starts_with("-----BEGIN PUBLIC KEY-----\n"));
  ExpectRoundTrip(Path("public.pem"), pem);
  // Keygen to standard output.
  run = RunXkit({"rsa", "keygen", "--bits", "1024", "-o", "-"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("# RSA private key, 1024 bits\n"));
}

TEST_F(RsaKeys, KeyFilesAreTheOwnersAloneAndNeverReplacedUnasked) {
  const std::string key = Keygen("key.txt");
  EXPECT_EQ(Mode(key), 0600u);
  const std::string before = Read(key);
  RunResult run = RunXkit({"rsa", "keygen", "--bits", "1024", "-o", key});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("exists: give --force"), std::string::npos) << run.err;
  EXPECT_EQ(Read(key), before);
  // --force replaces it, and a file readable by all before is the owner's alone after.
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  Keygen("key.txt", {"--force"});
  EXPECT_NE(Read(key), before);
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_EQ(scratch_.FileCount(), 1u);  // no temporary file left
}

TEST_F(RsaKeys, DecryptNeedsThePrivateKeyAndAnotherFile) {
  const std::string key = Keygen("key.txt");
  const std::string publicKey = Write("public.txt", RunXkit({"rsa", "pubkey", "--key", key}).out);
  const std::string in = Write("plain.txt", "plain");
  ASSERT_EQ(RunXkit({"rsa", "encrypt", "--key", publicKey, in, Path("c.rsa")}).status, 0);
  RunResult run = RunXkit({"rsa", "decrypt", "--key", publicKey, Path("c.rsa")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("public key only"), std::string::npos) << run.err;
  const std::string cipher = Read(Path("c.rsa"));
  run = RunXkit({"rsa", "decrypt", "--key", key, Path("c.rsa"), Path("c.rsa")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Read(Path("c.rsa")), cipher);
  run = RunXkit({"rsa", "decrypt", "--key", key, Path("c.rsa"), Path("back.txt")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Mode(Path("back.txt")), 0600u);
}

TEST_F(RsaKeys, WrongCommandLinesAndKeys) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string reason;
  };
  const std::string key = Write("n-only.txt", "n=3233\n");
  const std::string encrypted = Write("encrypted.pem",
                                      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n"
                                      "-----END ENCRYPTED PRIVATE KEY-----\n");
  const std::string garbled = Write("garbled.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
  const Case cases[] = {
      {{"rsa", "keygen", "-o", Path("k")}, 2, "--bits N is required"},
      {{"rsa", "keygen", "--bits", "2048"}, 2, "-o FILE is required"},
      {{"rsa", "keygen", "--bits", "1000", "-o", Path("k")}, 2, "1024 to 16384"},
      {{"rsa", "keygen", "--bits", "2048", "--e", "0x3", "-o", Path("k")}, 2, "decimal"},
      {{"rsa", "keygen", "--bits", "1024", "--e", "3", "-o", Path("k")}, 1, "above 2^16"},
      {{"rsa", "encrypt", "--key", key}, 2, "e is missing"},
      {{"rsa", "decrypt", "--key", encrypted}, 2, "encrypted"},
      {{"rsa", "encrypt", "--key", garbled}, 2, "not an RSA key"},
      {{"rsa", "pubkey"}, 2, "--key FILE is required"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunXkit(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1] << " " << c.reason << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("k")));
}

TEST_F(RsaKeys, KeysMadeByOpensslWork) {
  ASSERT_EQ(Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1536 -out " +
                  Path("pkcs8.pem")),
            0);
  ASSERT_EQ(Shell("openssl genrsa -traditional -out " + Path("pkcs1.pem") + " 1024"), 0);
  ASSERT_EQ(Shell("openssl rsa -in " + Path("pkcs8.pem") + " -pubout -out " + Path("spki.pem")), 0);
  ASSERT_EQ(Shell("openssl rsa -in " + Path("pkcs1.pem") + " -RSAPublicKey_out -out " +
                  Path("pkcs1-public.pem")),
            0);
  ASSERT_TRUE(Read(Path("pkcs1.pem")).starts_with("-----BEGIN RSA PRIVATE KEY-----"));
  ASSERT_TRUE(Read(Path("pkcs1-public.pem")).starts_with("-----BEGIN RSA PUBLIC KEY-----"));
  ExpectRoundTrip(Path("spki.pem"), Path("pkcs8.pem"));
  ExpectRoundTrip(Path("pkcs1-public.pem"), Path("pkcs1.pem"));
  // The raw block operation on each side: OpenSSL's unpadded encryption of 0x00 0x07 and
  // 190 bytes, which is "111" and the bytes after the leading zeros, decrypted by `xkit rsa`.
  std::string block(192, 'x');
  block[0] = 0;
  block[1] = 7;
  Write("block.bin", block);
  ASSERT_EQ(Shell("openssl pkeyutl -encrypt -inkey " + Path("pkcs8.pem") +
                  " -pkeyopt rsa_padding_mode:none -in " + Path("block.bin") + " -out " +
                  Path("block.enc")),
            0);
  RunResult run = RunXkit({"rsa", "--key", Path("pkcs8.pem"), Path("block.enc")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, block.substr(2));
  // And `xkit rsa encrypt`'s one block, decrypted by OpenSSL, is "111" and the bytes.
  ASSERT_EQ(
      RunXkit({"rsa", "encrypt", "--key", Path("spki.pem"), Write("abc", "abc"), Path("abc.rsa")})
          .status,
      0);
  ASSERT_EQ(
      Shell("openssl pkeyutl -decrypt -inkey " + Path("pkcs8.pem") +
            " -pkeyopt rsa_padding_mode:none -in " + Path("abc.rsa") + " -out " + Path("abc.raw")),
      0);
  const std::string raw = Read(Path("abc.raw"));
  EXPECT_EQ(raw.size(), 192u);
  EXPECT_EQ(raw.substr(raw.size() - 4),
            "\x07"
            "abc");
  EXPECT_EQ(raw.find_first_not_of('\0'), raw.size() - 4);
}

TEST_F(RsaKeys, KeysMadeByXkitPassOpensslsChecks) {
  const std::string pem = Keygen("key.pem", {"--pem"});
  EXPECT_EQ(Shell("openssl pkey -check -noout -in " + pem), 0);
  EXPECT_EQ(Shell("openssl rsa -check -noout -in " + pem), 0);
  ASSERT_EQ(RunXkit({"rsa", "pubkey", "--pem", "--key", pem, "-o", Path("public.pem")}).status, 0);
  // The same modulus from the private and the public file.
  ASSERT_EQ(Shell("openssl rsa -noout -modulus -in " + pem + " > " + Path("m1")), 0);
  ASSERT_EQ(
      Shell("openssl rsa -pubin -noout -modulus -in " + Path("public.pem") + " > " + Path("m2")),
      0);
  EXPECT_EQ(Read(Path("m1")), Read(Path("m2")));
  EXPECT_TRUE(Read(Path("m1")).starts_with("Modulus="));
  // A name=decimal key written as PEM by pubkey reads back in OpenSSL too.
  const std::string text = Keygen("key.txt");
  ASSERT_EQ(RunXkit({"rsa", "pubkey", "--pem", "--key", text, "-o", Path("p2.pem")}).status, 0);
  EXPECT_EQ(Shell("openssl pkey -pubin -noout -in " + Path("p2.pem")), 0);
}

}  // namespace
}  // namespace xkit::test
