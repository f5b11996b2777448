// The RSA section of `xkit demo`: the `xkit rsa` verbs run in a scratch folder as a user
// would type them (a new key in PEM, its public half, a message encrypted with the public
// key and decrypted with the private one), then the key read back to show that the library
// functions behind the verbs give the same bytes on both paths.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/demo.h"
#include "app/rsa_key_file.h"
#include "xFGIntRSA/xFGIntRSA.h"

namespace xkit::demo {

namespace {

namespace fs = std::filesystem;

// A folder in the temporary folder, removed with what it holds when done with.
struct ScratchFolder {
  fs::path path =
      fs::temp_directory_path() / ("xkit-demo-rsa-" + std::to_string(std::random_device()()));
  ScratchFolder() { fs::create_directory(path); }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `xkit rsa ARGS...` in this process, shows the command line (with the scratch
// folder's names short) and whatever it printed; false when it did not succeed.
bool RunRsa(std::ostream& out, const ScratchFolder& folder, std::vector<std::string> args) {
  out << "  $ xkit rsa";
  for (const std::string& arg : args) {
    const std::string prefix = folder.path.string() + "/";
    out << " " << (arg.starts_with(prefix) ? arg.substr(prefix.size()) : arg);
  }
  out << "\n";
  const cli::Command* rsa = nullptr;
  for (const cli::Command* command : cli::Commands()) {
    if (command->name == "rsa") rsa = command;
  }
  std::istringstream in;
  std::ostringstream printed, errors;
  cli::Io io{in, printed, errors};
  cli::Args parsed(std::move(args));
  int status = cli::kExitFailed;
  try {
    status = rsa->run(parsed, io);
  } catch (const std::exception& error) {
    errors << error.what() << "\n";
  }
  out << printed.str() << errors.str();
  return status == cli::kExitOk;
}

}  // namespace

bool DemoRsa(std::ostream& out) {
  const ScratchFolder folder;
  const std::string message = "Meet me at the usual place at ten.";
  std::ofstream(folder / "note.txt", std::ios::binary) << message;

  const auto start = std::chrono::steady_clock::now();
  bool ok = RunRsa(out, folder, {"keygen", "--bits", "2048", "--pem", "-o", folder / "key.pem"});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (!ok) return false;
  out << "    (" << took.count() << " ms; key.pem, mode 0" << std::oct
      << (static_cast<unsigned>(fs::status(folder / "key.pem").permissions()) & 0777) << std::dec
      << ", begins \"-----BEGIN PRIVATE KEY-----\": OpenSSL reads it too)\n";
  ok = RunRsa(out, folder, {"pubkey", "--key", folder / "key.pem", "-o", folder / "public.txt"}) &&
       RunRsa(
           out, folder,
           {"encrypt", "--key", folder / "public.txt", folder / "note.txt", folder / "note.rsa"}) &&
       RunRsa(out, folder,
              {"decrypt", "--key", folder / "key.pem", folder / "note.rsa", folder / "back.txt"});
  if (!ok) return false;
  const std::string cipher = Contents(folder / "note.rsa");
  const std::string back = Contents(folder / "back.txt");
  out << "  public.txt holds n and e; note.rsa: " << cipher.size() << " bytes\n"
      << "    (\"111\" and the message in blocks of 2047 bits, each to the power e)\n"
      << "  back.txt: \"" << back << "\"\n";

  // The same key through the library: RsaDecrypt on both paths gives the same bytes.
  const TRsaKey key = cli::ReadKeyFile(folder / "key.pem", std::cin).key;
  const TFGInt none;
  std::string viaCrt, viaDirect;
  RsaDecrypt(cipher, none, key.Modulus, key.ExponentModP, key.ExponentModQ, key.P, key.Q, viaCrt);
  RsaDecrypt(cipher, key.PrivateExponent, key.Modulus, none, none, none, none, viaDirect);
  out << "  RsaDecrypt by the Chinese remainder theorem: \"" << viaCrt << "\"\n"
      << "  RsaDecrypt with the full private exponent:   \"" << viaDirect << "\"\n";
  return back == message && viaCrt == message && viaDirect == message &&
         Contents(folder / "key.pem").starts_with("-----BEGIN PRIVATE KEY-----");
}

}  // namespace xkit::demo
