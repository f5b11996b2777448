// Fetches from a real nginx on 127.0.0.1, over HTTPS with a private certificate authority and
// over plain HTTP: verified certificates, the redirect rules, status codes and credentials.
#include <gtest/gtest.h>

#include "support/local_nginx.h"
#include "tests/xHTTPGet/fetch_test_support.h"

namespace xkit::test {
namespace {

const std::string kDocument = Pattern(3 << 20);

class HttpsTest : public FetchTest {
protected:
  void SetUp() override {
    FetchTest::SetUp();
    nginx_.WriteDocument("doc.bin", kDocument);
    get_->CAFile = nginx_.CaFile();
  }

  // Fetches url into memory and pumps until the completion event.
  const Event& FetchUrl(const std::string& url) {
    recorder_.events_.clear();
    get_->URL = url;
    get_->StartStringFetch();
    PumpUntil([this] { return recorder_.Completions() > 0; });
    return recorder_.Completion();
  }

  std::string Https(std::string_view host, std::string_view path) const {
    return "https://" + std::string(host) + ":" + std::to_string(nginx_.HttpsPort()) +
           std::string(path);
  }

  support::LocalNginx nginx_;
};

TEST_F(HttpsTest, VerifiedFetchIntoMemoryAndIntoAFile) {
  const Event& done = FetchUrl(nginx_.HttpsUrl("/doc.bin"));
  ASSERT_EQ(done.kind, Event::kDoneString) << get_->ErrorMessage();
  EXPECT_TRUE(done.text == kDocument);
  EXPECT_EQ(get_->StatusCode(), 200);
  EXPECT_EQ(get_->ErrorMessage(), "");

  recorder_.events_.clear();
  get_->FileName = TempPath("doc.bin");
  get_->URL = nginx_.HttpsUrl("/doc.bin");
  get_->StartFileFetch();
  PumpUntil([this] { return recorder_.Completions() > 0; });
  ASSERT_EQ(recorder_.Completion().kind, Event::kDoneFile) << get_->ErrorMessage();
  EXPECT_EQ(recorder_.Completion().total, static_cast<std::int64_t>(kDocument.size()));
  EXPECT_TRUE(ReadFile(get_->FileName) == kDocument);
}

// A certificate check and its outcome: the reason's beginning, or empty for a success.
struct CertificateCase {
  const char* name;
  const char* host;  // the certificate names "localhost" only
  bool trustTheAuthority;
  bool ignoreErrors;
  const char* reason;
};

void PrintTo(const CertificateCase& c, std::ostream* out) {
  *out << c.name;
}

class CertificateTest : public HttpsTest, public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(CertificateTest, IsVerifiedUnlessIgnored) {
  const CertificateCase& c = GetParam();
  if (!c.trustTheAuthority) get_->CAFile.clear();
  get_->IgnoreCertificateErrors = c.ignoreErrors;
  const Event& done = FetchUrl(Https(c.host, "/doc.bin"));
  if (std::string(c.reason).empty()) {
    ASSERT_EQ(done.kind, Event::kDoneString) << get_->ErrorMessage();
    EXPECT_TRUE(done.text == kDocument);
  } else {
    EXPECT_EQ(done.kind, Event::kError);
    EXPECT_TRUE(get_->ErrorMessage().starts_with(c.reason)) << get_->ErrorMessage();
    EXPECT_EQ(get_->StatusCode(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateTest,
    ::testing::Values(
        CertificateCase{"Trusted", "localhost", true, false, ""},
        CertificateCase{"UnknownAuthority", "localhost", false, false,
                        "The server's certificate is not trusted (SSL certificate problem"},
        CertificateCase{"WrongHostName", "127.0.0.1", true, false,
                        "The server's certificate does not match the host name 127.0.0.1"},
        CertificateCase{"UnknownAuthorityIgnored", "localhost", false, true, ""},
        CertificateCase{"WrongHostNameIgnored", "127.0.0.1", true, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpsTest, UnusableCertificateFileFails) {
  get_->CAFile = nginx_.Documents() + "/doc.bin";
  EXPECT_EQ(FetchUrl(nginx_.HttpsUrl("/doc.bin")).kind, Event::kError);
  EXPECT_TRUE(get_->ErrorMessage().starts_with("Cannot use the certificates in " + get_->CAFile))
      << get_->ErrorMessage();
}

TEST_F(HttpsTest, RedirectFromHttpToHttpsIsFollowed) {
  const Event& done = FetchUrl(nginx_.HttpUrl("/to-https/doc.bin"));
  ASSERT_EQ(done.kind, Event::kDoneString) << get_->ErrorMessage();
  EXPECT_TRUE(done.text == kDocument);
  EXPECT_EQ(get_->StatusCode(), 200);
}

TEST_F(HttpsTest, RedirectFromHttpsToHttpIsRefused) {
  EXPECT_EQ(FetchUrl(nginx_.HttpsUrl("/to-http/doc.bin")).kind, Event::kError);
  EXPECT_EQ(get_->ErrorMessage(), "Refused to follow the redirect from https to " +
                                      nginx_.HttpUrl("/doc.bin") + ", which is not secure");
  EXPECT_EQ(get_->StatusCode(), 302);
}

TEST_F(HttpsTest, StatusCodeOfFoundAndMissingDocuments) {
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    const auto url = [&](std::string_view path) {
      return secure ? nginx_.HttpsUrl(path) : nginx_.HttpUrl(path);
    };
    EXPECT_EQ(FetchUrl(url("/doc.bin")).kind, Event::kDoneString);
    EXPECT_EQ(get_->StatusCode(), 200);
    const Event& missing = FetchUrl(url("/missing.html"));
    ASSERT_EQ(missing.kind, Event::kDoneString);  // an error page's body is the content
    EXPECT_NE(missing.text.find("404"), std::string::npos);
    EXPECT_EQ(get_->StatusCode(), 404);
  }
}

TEST_F(HttpsTest, CredentialsFromTheUrlAnswerTheChallenge) {
  const std::string port = std::to_string(nginx_.HttpsPort());
  const Event& done = FetchUrl("https://xkit:p%40ss%20word@localhost:" + port + "/private/doc.bin");
  ASSERT_EQ(done.kind, Event::kDoneString) << get_->ErrorMessage();
  EXPECT_TRUE(done.text == kDocument);
  EXPECT_EQ(get_->StatusCode(), 200);

  EXPECT_EQ(FetchUrl("https://xkit:wrong@localhost:" + port + "/private/doc.bin").kind,
            Event::kDoneString);
  EXPECT_EQ(get_->StatusCode(), 401);
}

}  // namespace
}  // namespace xkit::test
