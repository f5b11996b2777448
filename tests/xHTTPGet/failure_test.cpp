// Why a fetch failed (ErrorMessage), what the server answered (StatusCode), and the faults a
// hostile server on loopback tried: header injection, a complete body on a connection kept
// open, conflicting lengths, a server that drips, credentials that must stay home.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <streambuf>
#include <thread>

#include "tests/xHTTPGet/fetch_test_support.h"

namespace xkit::test {
namespace {

// A reply, then silence until the client hangs up: the connection is never closed first.
loopback::Server::Handler ThenKeepOpen(std::string reply) {
  return [reply = std::move(reply)](loopback::Exchange& exchange) {
    exchange.Send(reply);
    exchange.WaitUntilClientCloses();
  };
}

// A failure and the reason it must give; PORT in the reason stands for the server's port.
struct ReasonCase {
  const char* name;
  loopback::Server::Handler handler;
  void (*set)(THTTPGet&);
  std::string reason;
};

void PrintTo(const ReasonCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<ReasonCase> ReasonCases() {
  const auto none = [](THTTPGet&) {};
  return {
      {"ShortBody",
       [](loopback::Exchange& e) { e.Send(Reply("200 OK", {"Content-Length: 10"}, "hello")); },
       none, "The body is shorter than announced: 5 of 10 bytes arrived"},
      {"LongBody",
       [](loopback::Exchange& e) {
         e.Send(Reply("200 OK", {"Content-Length: 5"}, "hello, world"));
       },
       none, "The body is longer than announced: 12 bytes arrived, 5 announced"},
      {"ConflictingLengths",
       [](loopback::Exchange& e) {
         e.Send(Reply("200 OK", {"Content-Length: 5", "Content-Length: 3"}, "hello"));
       },
       none, "The server announced two different lengths: 5 and 3 bytes"},
      {"InvalidLength",
       [](loopback::Exchange& e) { e.Send(Reply("200 OK", {"Content-Length: 5x"}, "hello")); },
       none, "The server announced an invalid length: \"5x\""},
      {"EmptyBody", [](loopback::Exchange& e) { e.Send(Ok("")); }, none,
       "The response has an empty body"},
      {"NoLengthWithBinaryData",
       [](loopback::Exchange& e) { e.Send(Reply("200 OK", {}, "hello")); },
       [](THTTPGet& g) { g.BinaryData = true; },
       "The response announces no length, which BinaryData requires"},
      {"NoResponse", [](loopback::Exchange&) {}, none,
       "The server closed the connection without a response"},
      {"StallBeforeTheResponse", [](loopback::Exchange& e) { e.WaitUntilClientCloses(); },
       [](THTTPGet& g) { g.ReceiveTimeout = 200; }, "No data from 127.0.0.1 port PORT for 0.2 s"},
      {"StallInsideTheBody", ThenKeepOpen(Reply("200 OK", {"Content-Length: 100"}, "first")),
       [](THTTPGet& g) { g.ReceiveTimeout = 250; }, "No data from 127.0.0.1 port PORT for 0.25 s"},
      {"DrippingServer",
       [](loopback::Exchange& e) {
         if (!e.Send(Reply("200 OK", {"Content-Length: 1000"}, ""))) return;
         for (int i = 0; i < 1000 && e.Send("x"); ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
       },
       [](THTTPGet& g) { g.MaxTime = 300; }, "The fetch did not complete within 0.3 s"},
  };
}

class ReasonTest : public FetchTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonTest, ErrorMessageSaysWhy) {
  const ReasonCase& c = GetParam();
  Serve(c.handler);
  c.set(*get_);
  FetchString();
  EXPECT_EQ(recorder_.Completion().kind, Event::kError);
  std::string reason = c.reason;
  if (const std::size_t at = reason.find("PORT"); at != std::string::npos)
    reason.replace(at, 4, std::to_string(server_->Port()));
  EXPECT_EQ(get_->ErrorMessage(), reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReasonTest, ::testing::ValuesIn(ReasonCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchTest, RefusedConnectionNamesHostAndPort) {
  Serve([](loopback::Exchange&) {});
  const std::string url = server_->Url("/");
  const std::uint16_t port = server_->Port();
  server_.reset();
  get_->URL = url;
  get_->StartStringFetch();
  PumpUntil([this] { return recorder_.Completions() > 0; });
  EXPECT_EQ(get_->ErrorMessage(), "Connection refused by 127.0.0.1 port " + std::to_string(port));
  EXPECT_EQ(get_->StatusCode(), 0);
}

TEST_F(FetchTest, CancelSaysCancelled) {
  Serve([](loopback::Exchange& e) { e.WaitUntilClientCloses(); });
  get_->URL = server_->Url("/");
  get_->StartStringFetch();
  server_->WaitForRequests(1);
  get_->CancelFetch();
  PumpUntil([this] { return recorder_.Completions() > 0; });
  EXPECT_EQ(get_->ErrorMessage(), "Cancelled");
}

TEST_F(FetchTest, MessageAndStatusAreSetBeforeTheEventAndClearedByTheNextStart) {
  Serve([](loopback::Exchange& e) {
    if (e.Request().starts_with("GET /short ")) {
      e.Send(Reply("503 Busy", {"Content-Length: 10"}, "busy"));
    } else {
      e.Send(Reply("404 Not Found", {"Content-Length: 4"}, "gone"));
    }
  });
  std::string seen;
  get_->OnError = [&](TObject*) {
    seen = get_->ErrorMessage() + " / " + std::to_string(get_->StatusCode());
    recorder_.events_.push_back({Event::kError, nullptr, false, 0, 0, ""});
  };
  FetchString("/short");
  EXPECT_EQ(seen, "The body is shorter than announced: 4 of 10 bytes arrived / 503");

  recorder_.events_.clear();
  get_->URL = server_->Url("/gone");
  get_->StartStringFetch();
  EXPECT_EQ(get_->ErrorMessage(), "");
  EXPECT_EQ(get_->StatusCode(), 0);
  PumpUntil([this] { return recorder_.Completions() > 0; });
  EXPECT_EQ(recorder_.Completion().text, "gone");
  EXPECT_EQ(get_->StatusCode(), 404);
  EXPECT_EQ(get_->ErrorMessage(), "");
}

TEST_F(FetchTest, UnwritableTargetFailsBeforeTheRequest) {
  ServeReply(Ok("hello"));
  const std::string folder = TempPath("");
  for (const auto& [target, why] :
       {std::pair{folder, "Is a directory"},
        std::pair{TempPath("no-such-folder/body"), "No such file or directory"}}) {
    recorder_.events_.clear();
    get_->FileName = target;
    FetchFile();
    EXPECT_EQ(recorder_.Completion().kind, Event::kError);
    EXPECT_EQ(get_->ErrorMessage(), "Cannot create " + target + ": " + why);
  }
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(FetchTest, CompleteBodyEndsTheFetchWithoutWaitingForTheClose) {
  // The stall limit stays at its 60 s: only the announced length can end these fetches.
  Serve(ThenKeepOpen(Ok(Pattern(300000))));
  FetchString();
  ASSERT_EQ(recorder_.Completion().kind, Event::kDoneString) << get_->ErrorMessage();
  EXPECT_TRUE(recorder_.Completion().text == Pattern(300000));

  recorder_.events_.clear();
  Serve(ThenKeepOpen(Ok("")));
  FetchFile();
  EXPECT_EQ(recorder_.Completion().kind, Event::kDoneFile) << get_->ErrorMessage();
  EXPECT_EQ(ReadFile(get_->FileName), "");
}

// A stream whose every write fails, as a full disk or a closed pipe would.
class FailingBuffer : public std::streambuf {
protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(FetchTest, StreamFetchWritesTheBodyToItsStream) {
  ServeReply(Ok(Pattern(5000)));
  std::ostringstream target;
  get_->URL = server_->Url("/");
  get_->StartStreamFetch(target);
  PumpUntil([this] { return recorder_.Completions() > 0; });
  const Event& done = recorder_.Completion();
  ASSERT_EQ(done.kind, Event::kDoneFile) << get_->ErrorMessage();
  EXPECT_EQ(done.text, "");
  EXPECT_EQ(done.total, 5000);
  EXPECT_TRUE(target.str() == Pattern(5000));

  recorder_.events_.clear();
  FailingBuffer failing;
  std::ostream broken(&failing);
  get_->StartStreamFetch(broken);
  PumpUntil([this] { return recorder_.Completions() > 0; });
  EXPECT_EQ(recorder_.Completion().kind, Event::kError);
  EXPECT_EQ(get_->ErrorMessage(), "Cannot write the body to its stream");
}

// A property that would break the request's head open, and its name in the reason.
struct InjectionCase {
  const char* name;
  void (*set)(THTTPGet&, const std::string& bad);
  const char* property;
};

void PrintTo(const InjectionCase& c, std::ostream* out) {
  *out << c.name;
}

class InjectionTest : public FetchTest, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(InjectionTest, LineBreakOrNulFailsBeforeAnythingIsSent) {
  ServeReply(Ok("hello"));
  for (const std::string& bad : {std::string("x\r\nX-Injected: 1"),
                                 std::string("x\nGET / HTTP/1.0"), std::string("x\0y", 3)}) {
    recorder_.events_.clear();
    GetParam().set(*get_, bad);
    FetchString();
    EXPECT_EQ(recorder_.Completion().kind, Event::kError);
    EXPECT_EQ(get_->ErrorMessage(), std::string(GetParam().property) +
                                        " holds a CR, LF or NUL character; nothing was sent");
  }
  EXPECT_TRUE(server_->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InjectionTest,
    ::testing::Values(
        InjectionCase{"AcceptTypes", [](THTTPGet& g, const std::string& v) { g.AcceptTypes = v; },
                      "AcceptTypes"},
        InjectionCase{"Agent", [](THTTPGet& g, const std::string& v) { g.Agent = v; }, "Agent"},
        InjectionCase{"Referer", [](THTTPGet& g, const std::string& v) { g.Referer = v; },
                      "Referer"},
        InjectionCase{"UserName", [](THTTPGet& g, const std::string& v) { g.UserName = v; },
                      "UserName"},
        InjectionCase{"Password",
                      [](THTTPGet& g, const std::string& v) {
                        g.UserName = "user";
                        g.Password = v;
                      },
                      "Password"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers a Basic challenge for any credentials, and records them.
void Challenge(loopback::Exchange& exchange) {
  if (ParsedRequest(exchange.Request()).Value("Authorization")) {
    exchange.Send(Ok("welcome"));
  } else {
    exchange.Send(Reply("401 Unauthorized",
                        {"WWW-Authenticate: Basic realm=\"r\"", "Content-Length: 6"}, "denied"));
  }
}

TEST_F(FetchTest, CredentialsInTheUrlArePercentDecodedAndStayOutOfTheRequestLine) {
  Serve(Challenge);
  const std::string port = std::to_string(server_->Port());
  get_->URL = "http://us%3Aer:p%40ss%20word@127.0.0.1:" + port + "/private";
  get_->Referer = "http://from.example/";
  get_->StartStringFetch();
  PumpUntil([this] { return recorder_.Completions() > 0; });
  EXPECT_EQ(recorder_.Completion().text, "welcome");
  const std::vector<std::string> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& raw : requests) {
    const ParsedRequest request(raw);
    EXPECT_EQ(request.line, "GET /private HTTP/1.0");
    EXPECT_EQ(request.Value("Referer"), "http://from.example/");
    EXPECT_EQ(raw.find("p@ss"), std::string::npos);
  }
  // "us:er:p@ss word" in Base64
  EXPECT_EQ(ParsedRequest(requests[1]).Value("Authorization"), "Basic dXM6ZXI6cEBzcyB3b3Jk");
}

TEST_F(FetchTest, UserNamePropertyWinsOverTheUrl) {
  Serve(Challenge);
  get_->UserName = "prop";
  get_->Password = "erty";
  get_->URL = "http://url:user@127.0.0.1:" + std::to_string(server_->Port()) + "/";
  get_->StartStringFetch();
  PumpUntil([this] { return recorder_.Completions() > 0; });
  EXPECT_EQ(ParsedRequest(server_->Requests().at(1)).Value("Authorization"), "Basic cHJvcDplcnR5");
}

TEST_F(FetchTest, CredentialsAreNotSentToTheHostOfARedirect) {
  // 127.0.0.1 sends the fetch on to localhost, the same server under another name, which asks.
  std::string otherHost;
  Serve([&otherHost](loopback::Exchange& exchange) {
    if (exchange.Request().starts_with("GET /start ")) {
      exchange.Send(Reply("302 Found", {"Location: " + otherHost, "Content-Length: 0"}, ""));
    } else {
      Challenge(exchange);
    }
  });
  otherHost = "http://localhost:" + std::to_string(server_->Port()) + "/elsewhere";
  get_->UserName = "user";
  get_->Password = "secret";
  FetchString("/start");
  EXPECT_EQ(recorder_.Completion().text, "denied");
  EXPECT_EQ(get_->StatusCode(), 401);
  for (const std::string& raw : server_->Requests())
    EXPECT_EQ(ParsedRequest(raw).Value("Authorization"), std::nullopt) << raw;
}

}  // namespace
}  // namespace xkit::test
