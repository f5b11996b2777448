// `xkit fetch`: one HTTP or HTTPS fetch with THTTPGet. The main thread runs the application's
// message loop while the worker fetches, as any host of the component does; the completion
// event ends the loop. The body goes to its file, or to standard output as it arrives.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "app/cli.h"
#include "app/progress.h"
#include "platform/application.h"
#include "platform/thread.h"
#include "xHTTPGet/xHTTPGet.h"

namespace xkit::cli {
namespace {

// Seconds on the command line ("10", "2.5") as the component's milliseconds.
std::int32_t Milliseconds(std::string_view option, const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 2.0e6) {
    throw UsageError(std::string(option) + " takes seconds, such as 10 or 2.5");
  }
  return static_cast<std::int32_t>(std::llround(seconds * 1000));
}

// The URL as messages show it: without the password it may carry.
std::string Shown(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = url.find('/', start);
  const std::size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < start) return url;
  const std::size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

// Standard output under --fail: the first bytes are held until the first progress report
// shows the status, so that an error page never reaches the output.
class HeldOutput : public std::streambuf {
public:
  explicit HeldOutput(std::ostream& out) : out_(out) {}
  void Release() {
    open_ = true;
    out_.write(held_.data(), static_cast<std::streamsize>(held_.size()));
    held_.clear();
  }
  void Discard() {
    discard_ = true;
    held_.clear();
  }

protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    if (discard_) return count;
    if (!open_) {
      held_.append(data, static_cast<std::size_t>(count));
      return count;
    }
    return out_.write(data, count) ? count : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  int sync() override { return open_ && !out_.flush() ? -1 : 0; }

private:
  std::ostream& out_;
  std::string held_;
  bool open_ = false;
  bool discard_ = false;
};

int RunFetch(Args& args, Io& io) {
  std::optional<std::string> output = args.Option("-o");
  if (const std::optional<std::string> named = args.Option("--output")) output = named;
  const std::optional<std::string> post = args.Option("--post");
  const std::optional<std::string> user = args.Option("--user");
  const std::optional<std::string> password = args.Option("--password");
  const std::optional<std::string> agent = args.Option("--agent");
  const std::optional<std::string> referer = args.Option("--referer");
  const std::optional<std::string> accept = args.Option("--accept");
  const std::optional<std::string> caFile = args.Option("--cacert");
  const std::optional<std::string> connectTimeout = args.Option("--connect-timeout");
  const std::optional<std::string> maxTime = args.Option("--max-time");
  const bool binary = args.Flag("--binary");
  const bool useCache = args.Flag("--use-cache");
  const bool insecure = args.Flag("--insecure");
  const bool failOnError = args.Flag("--fail");
  const std::string url = args.Positionals(1, 1).front();
  if (password && !user) throw UsageError("--password needs --user");

  THTTPGet get(nullptr);
  get.URL = url;
  get.PostQuery = post.value_or("");
  get.UserName = user.value_or("");
  get.Password = password.value_or("");
  if (agent) get.Agent = *agent;
  get.Referer = referer.value_or("");
  if (accept) get.AcceptTypes = *accept;
  get.BinaryData = binary;
  get.UseCache = useCache;
  get.CAFile = caFile.value_or("");
  get.IgnoreCertificateErrors = insecure;
  if (connectTimeout) get.ConnectTimeout = Milliseconds("--connect-timeout", *connectTimeout);
  if (maxTime) get.MaxTime = Milliseconds("--max-time", *maxTime);

  const std::string shown = Shown(url);
  const auto failure = [&](const std::string& reason) {
    return Failure("cannot fetch " + shown + ": " + reason);
  };
  if (insecure) {
    io.err << "xkit fetch: warning: --insecure: the server's certificate is not checked\n";
  }
  // The body goes into the output's own descriptor as it arrives, a staged file's included:
  // the worker never creates a file by name, which an interrupt could not take back (the
  // handler removes the temporary file, and a worker opening it by name afterwards would
  // bring it back before the process ends). A target that cannot be written fails here,
  // before the request.
  std::optional<Output> target;
  try {
    target.emplace(output, io.out);
  } catch (const Failure& error) {
    throw failure(error.what());
  }

  // The events run on this thread, inside Application.Run; a completion ends the loop.
  bool succeeded = false;
  std::int64_t size = 0;
  get.OnDoneFile = [&](TObject*, const std::string&, std::int64_t written) {
    succeeded = true;
    size = written;
    Application.Terminate();
  };
  get.OnError = [&](TObject*) { Application.Terminate(); };

  HeldOutput held(target->Stream());
  std::ostream heldStream(&held);
  // A staged file needs no holding: under --fail an error page is never put in place.
  const bool hold = failOnError && !target->IsStaged();
  ProgressBar bar(io.err, "fetch " + shown, CommandProgressMode(target->IsStandardOutput()));
  bool statusSeen = false;
  if (bar.Active() || hold) {
    get.OnProgress = [&](TObject* sender, std::int64_t total, std::int64_t received) {
      if (hold && !statusSeen) {
        statusSeen = true;
        const auto* worker = dynamic_cast<const THTTPGetThread*>(sender);
        if (worker != nullptr && worker->StatusCode() >= 400) {
          held.Discard();
          get.CancelFetch();  // the rest of an error page is not wanted
        } else {
          held.Release();
        }
      }
      if (bar.Active()) bar.Update(received, total > 0 ? total : -1);  // 0: no announced length
    };
  }

  // The worker writes the output while this thread may draw the bar on standard error, which
  // must not flush standard output meanwhile.
  std::ostream* const tied = io.err.tie(nullptr);
  get.StartStreamFetch(hold ? heldStream : target->Stream());
  Application.Run();
  detail::WaitUntilNoRunningThreads();  // the worker is gone, down to its OS thread
  io.err.tie(tied);

  if (failOnError && get.StatusCode() >= 400) {
    throw failure("The server answered with status " + std::to_string(get.StatusCode()));
  }
  if (!succeeded) {
    // A failed write has the system's reason, which the stream alone cannot give.
    const std::string writeError = target->WriteError();
    throw failure(writeError.empty() ? get.ErrorMessage() : writeError);
  }
  if (target->IsStandardOutput() && size == 0) throw failure("The response has an empty body");
  if (hold) held.Release();  // a body too short for a progress report
  target->Commit();
  bar.Finish();
  return kExitOk;
}

}  // namespace

extern const Command kFetchCommand = {
    "fetch",
    "fetch a URL over HTTP or HTTPS",
    "xkit fetch URL [-o FILE] [--post DATA] [--user U --password P] [--agent A] [--referer R] "
    "[--accept TYPES] [--binary] [--use-cache] [--cacert FILE] [--insecure] [--fail] "
    "[--connect-timeout S] [--max-time S]",
    "Fetches URL (http://host[:port]/path, or https://... over TLS) with an HTTP/1.0 request\n"
    "and writes the body to standard output as it arrives, or to FILE. The body of an error\n"
    "page (404...) counts as the content unless --fail is given. The fetch fails on an empty\n"
    "body to standard output, and on a body shorter or longer than its announced length; a\n"
    "failure exits with status 1 and says why (standard output keeps what had arrived).\n"
    "\n"
    "HTTPS certificates are checked against the system's trusted authorities (and FILE of\n"
    "--cacert); redirects from https to plain http are refused. Credentials may also be\n"
    "written in the URL: https://user:password@host/path (percent-encoded).\n"
    "\n"
    "FILE is written under a temporary name and renamed when the whole body is in. On a\n"
    "terminal, standard error shows a progress bar (unless the body goes to that terminal).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE     write the body to FILE instead of standard output\n"
    "  --post DATA           send DATA as a form (POST, application/x-www-form-urlencoded)\n"
    "  --user U              user name, sent with --password P when the server asks (Basic)\n"
    "  --agent A             the User-Agent header (default \"Veltrane HTTPGet\"; empty: none)\n"
    "  --referer R           the Referer header\n"
    "  --accept TYPES        the Accept header (default */*; empty: none)\n"
    "  --binary              fail when the response announces no length\n"
    "  --use-cache           let caches on the way answer (no no-cache headers)\n"
    "  --cacert FILE         trust the certificates in FILE (PEM) too\n"
    "  --insecure            do not check the server's certificate (still encrypted)\n"
    "  --fail                fail on a status of 400 or more, writing nothing\n"
    "  --connect-timeout S   give up connecting after S seconds (default 30)\n"
    "  --max-time S          give up when the whole fetch takes longer than S seconds\n"
    "\n"
    "Example:\n"
    "  xkit fetch --cacert ca.pem https://localhost:8443/report.pdf -o report.pdf\n",
    RunFetch,
};

}  // namespace xkit::cli
