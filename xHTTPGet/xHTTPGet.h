// THTTPGet fetches one URL over HTTP or HTTPS on a worker thread, into memory, into a file or
// into a stream, and reports progress and exactly one completion event on the main thread,
// which must keep dispatching its messages (Application.Run, ProcessMessages...) while a
// fetch runs.
//
// OnError takes no message: when it runs, ErrorMessage says why the fetch failed (network,
// certificate, server, length, file, cancellation) and StatusCode what the server answered.
// Sizes are 64-bit.
//
// An exception thrown by OnDoneFile, OnDoneString or OnError does not stop the component from
// returning to idle; it propagates on the main thread out of the call that dispatched the
// completion (Application.ProcessMessages, HandleMessage or Run, DispatchMessageA, or a start
// with WaitThread set). An exception thrown by OnProgress makes the fetch fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/component.h"
#include "platform/thread.h"
#include "platform/wininet.h"

namespace xkit {

using TOnProgressEvent =
    std::function<void(TObject* Sender, std::int64_t TotalSize, std::int64_t Readed)>;
using TOnDoneFileEvent =
    std::function<void(TObject* Sender, const std::string& FileName, std::int64_t FileSize)>;
using TOnDoneStringEvent = std::function<void(TObject* Sender, const std::string& Result)>;

class THTTPGetThread;

// Runs on the main thread only. One fetch at a time; a start while one runs is ignored.
class THTTPGet : public TComponent {
public:
  explicit THTTPGet(TComponent* Owner);
  // Cancels a running fetch without waiting for it: no event of that fetch reaches this
  // component any more, and its worker still frees itself.
  ~THTTPGet() override;

  // The settings of the next fetch (a running one keeps copies): the Accept header (empty:
  // none); the User-Agent header (empty: none); whether a response without Content-Length
  // fails unread; the address; whether caches on the way may answer; the target of
  // StartFileFetch; credentials that answer a Basic challenge; form data that makes the fetch
  // a POST; the Referer header; whether a start dispatches the messages already waiting
  // before it returns. A CR, LF or NUL in AcceptTypes, Agent, Referer, UserName or Password
  // fails the fetch before anything is sent.
  //
  // URL is http://server[:port]/object, or https://... for TLS (port 443 by default); without
  // a scheme it is taken as http. Credentials written in it (http://user:password@server/,
  // percent-encoded) answer a Basic challenge when UserName is empty; they never go into the
  // request line or a Referer. Redirects are followed from http to http or https, and from
  // https to https only (a redirect to plain http fails the fetch). Credentials are sent only
  // to the scheme, server and port the URL names, never after a redirect elsewhere.
  std::string AcceptTypes = "*/*";
  std::string Agent = "Veltrane HTTPGet";
  bool BinaryData = false;
  std::string URL;
  bool UseCache = false;
  std::string FileName, UserName, Password, PostQuery, Referer;
  bool WaitThread = false;

  // HTTPS: the server's certificate must chain up to a trusted one, be valid now and name
  // the server. Trusted are the system's store (Debian: ca-certificates) and the PEM
  // certificates in CAFile, when set. IgnoreCertificateErrors skips both checks: the
  // connection is still encrypted, but anyone on the path can pose as the server.
  std::string CAFile;
  bool IgnoreCertificateErrors = false;

  // Limits in milliseconds: to connect (TCP and TLS), without a byte from the server (a
  // stall), and for the whole fetch from the send of the request on. 0: no limit of our own
  // (for ConnectTimeout, libcurl's own of 300 s applies).
  std::int32_t ConnectTimeout = 30000;
  std::int32_t ReceiveTimeout = 60000;
  std::int32_t MaxTime = 0;

  // Raised after each received chunk; Sender is the worker. Not raised after a cancel.
  TOnProgressEvent OnProgress;
  // The completion events; Sender is this component. FileSize is the number of bytes written;
  // Result lives until the handler returns. A failed or cancelled fetch into a file leaves
  // what it had written in FileName.
  TOnDoneFileEvent OnDoneFile;
  TOnDoneStringEvent OnDoneString;
  TNotifyEvent OnError;

  // Start a fetch whose body arrives through OnDoneString, or is written to FileName and
  // announced by OnDoneFile. Raise std::system_error when the worker thread cannot be
  // created (the component stays idle). A target file that cannot be created (a directory,
  // a missing folder) fails the fetch before the request is sent; the file is created or
  // truncated only once the response is in.
  void StartStringFetch();
  void StartFileFetch();
  // Writes the body to Target as it arrives, from the worker thread: leave Target alone until
  // the completion event. It succeeds by the rules of a fetch into a file and raises
  // OnDoneFile with an empty FileName and the number of bytes written; a Target that goes
  // bad (a failed write) fails the fetch.
  void StartStreamFetch(std::ostream& Target);

  // Why the last fetch failed, in plain words ("Connection refused by 127.0.0.1 port 8080",
  // "Cancelled"...): set before OnError runs, empty when the fetch succeeded, emptied when a
  // fetch starts.
  const std::string& ErrorMessage() const { return FErrorMessage; }
  // The status code of the last fetch's final response (200, 404...), set before its
  // completion event runs; 0 while a fetch runs and when no response arrived.
  int StatusCode() const { return FStatusCode; }

  // Makes a running fetch end in OnError, even one whose worker has already finished; the
  // worker stops at its next check or as soon as its blocking network call is woken.
  void CancelFetch();

private:
  void StartFetch(bool toFile, std::ostream* target);
  void FinishFetch(TObject* Sender);

  std::string FErrorMessage;
  int FStatusCode = 0;
  THTTPGetThread* FWorker = nullptr;  // the running fetch; alive while set (main thread only)
  bool* destroyed_ = nullptr;         // set while FinishFetch runs a handler that may delete us
};

// One fetch on a thread of its own; frees itself when the fetch has ended and the
// component's termination handler has run. Created suspended: the creator attaches its
// termination handler and then calls Start.
class THTTPGetThread : public TThread {
public:
  THTTPGetThread(std::string AcceptTypes, std::string Agent, std::string URL, std::string FileName,
                 std::string UserName, std::string Password, std::string PostQuery,
                 std::string Referer, bool BinaryData, bool UseCache, TOnProgressEvent OnProgress,
                 bool ToFile);

  // Drops a leading "http://" or "https://" (in any letter case); the server name runs to the
  // first "/", the object name is the rest from that "/" on, or "/" when there is none. A port
  // and credentials stay in the server name.
  static void SplitUrl(const std::string& URL, std::string& ServerName, std::string& ObjectName);

  // The status code of the response, once its headers are in: readable in OnProgress, whose
  // Sender this worker is.
  int StatusCode() const { return FStatusCode; }

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  friend class THTTPGet;

  void RunRequest();
  void ReportProgress();
  void CloseHandles();
  bool StopRequested();
  void WatchRequest(HINTERNET request);
  // Keeps the reason of the first failure: the given one, or the HTTP client's last.
  void NoteFailure(std::string reason = {});

  std::string FAcceptTypes;
  std::string FAgent;
  std::string FURL;
  std::string FFileName;
  std::string FResultText;
  std::string FUserName;
  std::string FPassword;
  std::string FPostQuery;
  std::string FReferer;
  bool FBinaryData = false;
  bool FUseCache = false;
  std::atomic<bool> FSucceeded{false};  // written by the worker, and by CancelFetch
  std::int64_t FTotalSize = 0;          // the announced length, 0 when none
  bool FToFile = false;
  DWORD FLastRead = 0;
  std::int64_t FReceived = 0;
  TOnProgressEvent FOnProgress;

  // Set by the component before the start, like the twelve above.
  std::string FCAFile;
  bool FIgnoreCertificateErrors = false;
  std::int32_t FConnectTimeout = 30000;
  std::int32_t FReceiveTimeout = 60000;
  std::int32_t FMaxTime = 0;
  std::ostream* FStream = nullptr;  // the target of a fetch into a stream (with FToFile)

  // The outcome beside FSucceeded, read by the component when the run has ended.
  std::string FErrorMessage;
  int FStatusCode = 0;

  const std::function<void()> reportProgress_;  // built once: one hand-over per chunk
  HINTERNET internet_ = nullptr;
  HINTERNET connection_ = nullptr;
  std::mutex requestLock_;  // request_ changes, and cancels reach it, under this lock
  HINTERNET request_ = nullptr;
};

}  // namespace xkit
