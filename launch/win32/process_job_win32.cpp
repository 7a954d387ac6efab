// Job objects exist from Windows 2000 on; the calls are looked up by name.
// The job may be left (CREATE_BREAKAWAY_FROM_JOB): programs that start
// their children that way keep working, and those children are not waited for.
#include "launch/win32/process_job.h"

namespace zbx {

namespace {

using CreateJobProc = HANDLE(WINAPI*)(SECURITY_ATTRIBUTES*, LPCSTR);
using AssignProc = BOOL(WINAPI*)(HANDLE, HANDLE);
using SetInformationProc = BOOL(WINAPI*)(HANDLE, JOBOBJECTINFOCLASS, void*, DWORD);
using QueryInformationProc = BOOL(WINAPI*)(HANDLE, JOBOBJECTINFOCLASS, void*, DWORD, DWORD*);

HANDLE job = nullptr;
DWORD ownShare = 0;  // 1 when this process is in the job itself
AssignProc assign = nullptr;
QueryInformationProc query = nullptr;

FARPROC kernelCall(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? GetProcAddress(kernel, name) : nullptr;
}

}  // namespace

void prepareRunJob() {
    if (job) return;
    auto create =
        reinterpret_cast<CreateJobProc>(reinterpret_cast<void*>(kernelCall("CreateJobObjectA")));
    auto setInformation = reinterpret_cast<SetInformationProc>(
        reinterpret_cast<void*>(kernelCall("SetInformationJobObject")));
    assign = reinterpret_cast<AssignProc>(
        reinterpret_cast<void*>(kernelCall("AssignProcessToJobObject")));
    query = reinterpret_cast<QueryInformationProc>(
        reinterpret_cast<void*>(kernelCall("QueryInformationJobObject")));
    if (!create || !setInformation || !assign || !query) return;
    job = create(nullptr, nullptr);
    if (!job) return;
    JOBOBJECT_BASIC_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof limits);
    limits.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    setInformation(job, JobObjectBasicLimitInformation, &limits, sizeof limits);
    // Wine starts its desktop process on demand, as a child of the process
    // that first needs a window station; asked for here it starts outside
    // the job and is never waited for. On Windows the desktop is there.
    GetDesktopWindow();
    // Fails when this process is in a job already and the system does not
    // nest them (before Windows 8); then the program is added after its start.
    ownShare = assign(job, GetCurrentProcess()) ? 1 : 0;
}

void adoptIntoRunJob(HANDLE process) {
    if (!job || ownShare || !process) return;
    if (!assign(job, process)) {
        CloseHandle(job);
        job = nullptr;
    }
}

int runJobFinished() {
    if (!job) return 1;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    if (!query(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
        return 1;
    return accounting.ActiveProcesses <= ownShare ? 1 : 0;
}

}  // namespace zbx
