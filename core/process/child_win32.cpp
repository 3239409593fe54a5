/*
 * Starts a program with its standard input and output on anonymous pipes and its standard error on
 * NUL. It hands back three owners: Win32Input writes the child's input, Win32Output reads its
 * output, and Win32Child ends the child when destroyed. spawn_piped creates the process suspended,
 * places it in a kill-on-close job from make_kill_job, then resumes it. HandleList limits which
 * handles the child inherits; without it, only the parent's non-inheritable ends keep those ends
 * out of the child.
 */
#include <windows.h>

#include <algorithm>

#include "core/process/child.hpp"
#include "core/system/cleanup_guard.hpp"
#include "core/system/os_error.hpp"
#include "core/win32/handles.hpp"
#include "core/win32/wide.hpp"

namespace orvik::process {
namespace {

using win32::UniqueFile;
using win32::UniqueHandle;

class Win32Input final : public ChildInput {
 public:
  explicit Win32Input(UniqueHandle pipe) : pipe_(std::move(pipe)) {}
  Result<void, std::string> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      // WriteFile takes a DWORD length, so each call writes at most 1 GiB: a 3 GiB buffer needs at
      // least three calls, and a short write just advances the view by what was written.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(pipe_.get(), bytes.data(), chunk, &written, nullptr)) {
        return Err(os_error_text(GetLastError()));
      }
      bytes.remove_prefix(written);
    }
    return {};
  }

 private:
  UniqueHandle pipe_;
};

class Win32Output final : public ChildOutput {
 public:
  explicit Win32Output(UniqueHandle pipe) : pipe_(std::move(pipe)) {}
  Result<size_t, std::string> read(char* buffer, size_t size) override {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (ReadFile(pipe_.get(), buffer, chunk, &n, nullptr)) return static_cast<size_t>(n);
    // A broken pipe becomes a zero count, so a closed pipe reads like the end of the data rather
    // than an error.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE) return size_t{0};  // every writer has gone
    return Err(os_error_text(error));
  }

 private:
  UniqueHandle pipe_;
};

// The job holds whatever the child started; without one only the child can be ended.
void end_kill_group(HANDLE job, HANDLE process) {
  // TerminateJobObject ends every process in the job; with no job, or when that call fails, only
  // the child is terminated. The wait ensures the child has exited before its handles close.
  if (job == nullptr || !TerminateJobObject(job, 1)) (void)TerminateProcess(process, 1);
  (void)WaitForSingleObject(process, INFINITE);
}

class Win32Child final : public Child {
 public:
  // end_group_ is declared after the handles, so its lambda captures handles already set, and
  // since it is destroyed first, it kills and waits while job_ and process_ are still open.
  Win32Child(UniqueHandle job, UniqueHandle process, UniqueHandle thread)
      : job_(std::move(job)),
        process_(std::move(process)),
        thread_(std::move(thread)),
        end_group_([job = job_.get(), process = process_.get()] { end_kill_group(job, process); }) {
  }

 private:
  UniqueHandle job_;  // closed last: its kill-on-close limit is the backstop
  UniqueHandle process_;
  UniqueHandle thread_;
  CleanupGuard end_group_;  // runs before the handles close
};

// A job that kills every process in it when its last handle closes; empty when the system
// refuses one.
UniqueHandle make_kill_job() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    // A job without the kill-on-close limit is dropped, so the caller gets an empty handle and
    // falls back to ending the child alone.
    job.reset();
  }
  return job;
}

// The attribute list that restricts inheritance to the child's own handles.
class HandleList {
 public:
  explicit HandleList(HANDLE* handles, size_t count) {
    // The first call only reports the needed size and is expected to fail, so its result is
    // ignored; a zero size leaves the list unbuilt and list_ null.
    SIZE_T size = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    // Set before the update, so the destructor deletes the list even when adding the handle
    // attribute fails.
    initialised_ = true;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                  count * sizeof(HANDLE), nullptr, nullptr)) {
      list_ = list;
    }
  }
  ~HandleList() {
    if (initialised_) {
      DeleteProcThreadAttributeList(
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  // Null when the system could not build the list; inheritance then rests on the parent's
  // ends being non-inheritable alone.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::string storage_;
  bool initialised_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::u16string quoted(const std::u16string& path) {
  return u"\"" + path + u"\"";
}

}  // namespace

Result<PipedChild, std::string> spawn_piped(std::string_view path_utf8) {
  // Created non-inheritable; only the child's ends are made inheritable below.
  HANDLE raw[4] = {};
  if (!CreatePipe(&raw[0], &raw[1], nullptr, 0)) return Err(os_error_text(GetLastError()));
  UniqueHandle in_read(raw[0]), in_write(raw[1]);
  if (!CreatePipe(&raw[2], &raw[3], nullptr, 0)) return Err(os_error_text(GetLastError()));
  UniqueHandle out_read(raw[2]), out_write(raw[3]);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueFile null_device(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
  if (!null_device) return Err(os_error_text(GetLastError()));
  // Only the child's input read end and output write end become inheritable, so the parent's ends
  // never reach the child.
  if (!SetHandleInformation(in_read.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
      !SetHandleInformation(out_write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return Err(os_error_text(GetLastError()));
  }

  // Declared before handle_list, so the array the attribute points at lives as long as the list.
  HANDLE inherited[3] = {in_read.get(), out_write.get(), null_device.get()};
  const HandleList handle_list(inherited, 3);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = null_device.get();
  // Starting suspended lets the process join the job before it runs code or starts processes of
  // its own.
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (handle_list.get() != nullptr) {
    startup.lpAttributeList = handle_list.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    // Without the extended flag, the size must be that of the plain structure.
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  }

  const std::u16string path = text::utf8_to_utf16(path_utf8);
  std::u16string command_line = quoted(path);
  PROCESS_INFORMATION info{};
  // The path goes in as the application name, so no search happens; inheritance is on so the
  // standard handles reach the child.
  if (!CreateProcessW(win32::as_wide(path), win32::as_wide(command_line), nullptr, nullptr, TRUE,
                      flags, nullptr, nullptr, &startup.StartupInfo, &info)) {
    return Err(os_error_text(GetLastError()));
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  UniqueHandle job = make_kill_job();
  if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
  (void)ResumeThread(thread.get());

  // The child's pipe ends and the NUL handle close when this function returns, leaving the parent
  // only the input write end and output read end.
  PipedChild child;
  child.process =
      std::make_unique<Win32Child>(std::move(job), std::move(process), std::move(thread));
  child.input = std::make_unique<Win32Input>(std::move(in_write));
  child.output = std::make_unique<Win32Output>(std::move(out_read));
  return child;
}

}  // namespace orvik::process
