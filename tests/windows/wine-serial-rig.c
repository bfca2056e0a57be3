/*
 * A test rig that lets the Windows build receive under Wine 8, where Qt Serial Port's receive
 * path never wakes up on a COM port (see docs/windows.md). Real Windows needs none
 * of this; only tests/windows/test-windows.sh builds and uses it.
 *
 * One file, two programs (x86_64-w64-mingw32-gcc, warnings as errors):
 *
 *   -shared -DRIG_DLL -o wine-serial-rig.dll        the DLL
 *   -municode -o wine-serial-rig.exe                 the launcher
 *
 * The DLL replaces, in Qt6SerialPort.dll's import table and nowhere else, WaitCommEvent,
 * CreateIoCompletionPort, SetCommMask, CancelIo and CloseHandle. An overlapped WaitCommEvent on
 * a handle bound to a completion port, for a mask with EV_RXCHAR, returns pending; a worker
 * thread asks ClearCommError every millisecond how many bytes wait and, once there are some,
 * stores EV_RXCHAR and posts the completion packet, as Windows does. A port whose status can no
 * longer be read (a pty whose far end went away) ends the wait with ERROR_DEVICE_REMOVED, as an
 * unplugged adapter does. Everything else passes through. If Qt6SerialPort.dll stops importing
 * any of the five, the DLL ends the program with a message instead of letting it run unrigged.
 *
 * The launcher starts the program suspended and has its main thread load the DLL through a user
 * APC queued before it resumes: Wine runs the APC after the static imports are loaded and before
 * the entry point, so the table is patched before Qt opens a port. (A remote thread instead
 * races the program's start-up and crashed it in malloc now and then.) The launcher waits until
 * the DLL says it is in place, then for the program, and returns its exit code.
 *
 *   wine-serial-rig.exe RIG.dll PROGRAM.exe [ARGS...]
 *
 * The launcher also holds the program's window thread for the test, as a modal handler that
 * takes long or a debugger's pause would: given the thread's id (the launcher prints it when the
 * rig is in place), it queues user APCs to that thread that signal, sleep and signal again. Qt
 * waits for its events alertably, so they run at the thread's next wait, where it holds no lock
 * that another thread could want. It prints when the hold began and how long it lasted.
 *
 *   wine-serial-rig.exe --hold THREAD-ID MILLISECONDS
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* The DLL names the event after the program's process id; the launcher waits on it. */
#define RIG_READY_FORMAT L"Local\\ostrel-wine-serial-rig-%lu"

#ifdef RIG_DLL

#define RIG_PORTS 16
#define RIG_STATUS_PENDING ((LONG)0x00000103L)
#define RIG_STATUS_SUCCESS ((LONG)0x00000000L)
#define RIG_STATUS_CANCELLED ((LONG)0xC0000120L)

typedef LONG(NTAPI *SetIoCompletionFn)(HANDLE, ULONG_PTR, ULONG_PTR, LONG, SIZE_T);
typedef ULONG(NTAPI *StatusToDosErrorFn)(LONG);

typedef BOOL(WINAPI *WaitCommEventFn)(HANDLE, LPDWORD, LPOVERLAPPED);
typedef HANDLE(WINAPI *CreateIoCompletionPortFn)(HANDLE, HANDLE, ULONG_PTR, DWORD);
typedef BOOL(WINAPI *SetCommMaskFn)(HANDLE, DWORD);
typedef BOOL(WINAPI *CancelIoFn)(HANDLE);
typedef BOOL(WINAPI *CloseHandleFn)(HANDLE);

/* A file handle bound to a completion port, and the wait pending on it, if any. */
struct port {
    HANDLE file;
    HANDLE completion;
    ULONG_PTR key;
    DWORD mask;
    DWORD *events;
    OVERLAPPED *overlapped;
};

static struct port ports[RIG_PORTS];
static CRITICAL_SECTION lock;
static HANDLE worker;
static SetIoCompletionFn setIoCompletion;
static LONG deviceRemovedStatus;

static WaitCommEventFn realWaitCommEvent;
static CreateIoCompletionPortFn realCreateIoCompletionPort;
static SetCommMaskFn realSetCommMask;
static CancelIoFn realCancelIo;
static CloseHandleFn realCloseHandle;

static void say(const char *text)
{
    DWORD written = 0;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE)
        WriteFile(err, text, (DWORD)strlen(text), &written, NULL);
}

static struct port *findPort(HANDLE file)
{
    for (int i = 0; i < RIG_PORTS; ++i) {
        if (ports[i].file == file)
            return &ports[i];
    }
    return NULL;
}

/* Ends the pending wait with the status and packet Windows would give it. Holds the lock. */
static void complete(struct port *p, DWORD events, LONG status)
{
    OVERLAPPED *ov = p->overlapped;
    *p->events = events;
    ov->InternalHigh = status == RIG_STATUS_SUCCESS ? sizeof(DWORD) : 0;
    ov->Internal = (ULONG_PTR)status;
    p->events = NULL;
    p->overlapped = NULL;
    setIoCompletion(p->completion, p->key, (ULONG_PTR)ov, status, ov->InternalHigh);
}

static DWORD WINAPI pollPorts(LPVOID unused)
{
    (void)unused;
    for (;;) {
        Sleep(1);
        EnterCriticalSection(&lock);
        for (int i = 0; i < RIG_PORTS; ++i) {
            struct port *p = &ports[i];
            if (!p->overlapped)
                continue;
            COMSTAT stat;
            DWORD errors = 0;
            if (!ClearCommError(p->file, &errors, &stat))
                complete(p, 0, deviceRemovedStatus);
            else if (stat.cbInQue > 0)
                complete(p, EV_RXCHAR, RIG_STATUS_SUCCESS);
        }
        LeaveCriticalSection(&lock);
    }
    return 0;
}

/* The entry of a handle, made when Qt first sets its mask or binds it to a port. */
static struct port *entryFor(HANDLE file)
{
    struct port *p = findPort(file);
    if (!p && (p = findPort(NULL))) {
        ZeroMemory(p, sizeof(*p));
        p->file = file;
    }
    return p;
}

static HANDLE WINAPI rigCreateIoCompletionPort(HANDLE file, HANDLE existing, ULONG_PTR key,
                                               DWORD threads)
{
    HANDLE result = realCreateIoCompletionPort(file, existing, key, threads);
    if (result && existing && file != INVALID_HANDLE_VALUE) {
        EnterCriticalSection(&lock);
        struct port *p = entryFor(file);
        if (p) {
            p->completion = existing;
            p->key = key;
        }
        LeaveCriticalSection(&lock);
    }
    return result;
}

static BOOL WINAPI rigSetCommMask(HANDLE file, DWORD mask)
{
    EnterCriticalSection(&lock);
    BOOL ok = realSetCommMask(file, mask);
    struct port *p = ok ? entryFor(file) : NULL;
    if (p) {
        p->mask = mask;
        /* A new mask ends a pending wait, with no event. */
        if (p->overlapped)
            complete(p, 0, RIG_STATUS_SUCCESS);
    }
    LeaveCriticalSection(&lock);
    return ok;
}

static BOOL WINAPI rigWaitCommEvent(HANDLE file, LPDWORD events, LPOVERLAPPED ov)
{
    EnterCriticalSection(&lock);
    struct port *p = findPort(file);
    /* Only the wait Qt makes: overlapped, with no event, reported through the port. */
    if (!p || !p->completion || !ov || ov->hEvent || !events || !(p->mask & EV_RXCHAR)) {
        LeaveCriticalSection(&lock);
        return realWaitCommEvent(file, events, ov);
    }
    if (p->overlapped) {
        LeaveCriticalSection(&lock);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!worker) {
        worker = CreateThread(NULL, 0, pollPorts, NULL, 0, NULL);
        if (!worker) {
            say("wine-serial-rig: cannot start the polling thread\n");
            TerminateProcess(GetCurrentProcess(), 71);
        }
    }
    ov->Internal = (ULONG_PTR)RIG_STATUS_PENDING;
    ov->InternalHigh = 0;
    p->events = events;
    p->overlapped = ov;
    LeaveCriticalSection(&lock);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

/* Qt stops listening to the port before it cancels or closes: the wait is dropped, and nothing
 * of it is touched again, since its OVERLAPPED is freed next. */
static void forget(HANDLE file, BOOL closing)
{
    struct port *p = findPort(file);
    if (!p)
        return;
    p->events = NULL;
    p->overlapped = NULL;
    if (closing)
        p->file = NULL;
}

static BOOL WINAPI rigCancelIo(HANDLE file)
{
    EnterCriticalSection(&lock);
    forget(file, FALSE);
    LeaveCriticalSection(&lock);
    return realCancelIo(file);
}

static BOOL WINAPI rigCloseHandle(HANDLE file)
{
    /* Under the lock, so the worker never asks about a handle that is being closed. */
    EnterCriticalSection(&lock);
    forget(file, TRUE);
    BOOL ok = realCloseHandle(file);
    LeaveCriticalSection(&lock);
    return ok;
}

struct hook {
    const char *name;
    void *replacement;
    void **real;
    int patched;
};

static struct hook hooks[] = {
    {"WaitCommEvent", (void *)rigWaitCommEvent, (void **)&realWaitCommEvent, 0},
    {"CreateIoCompletionPort", (void *)rigCreateIoCompletionPort,
     (void **)&realCreateIoCompletionPort, 0},
    {"SetCommMask", (void *)rigSetCommMask, (void **)&realSetCommMask, 0},
    {"CancelIo", (void *)rigCancelIo, (void **)&realCancelIo, 0},
    {"CloseHandle", (void *)rigCloseHandle, (void **)&realCloseHandle, 0},
};
#define RIG_HOOKS ((int)(sizeof(hooks) / sizeof(hooks[0])))

static void patchEntry(IMAGE_THUNK_DATA *slot, const char *name)
{
    for (int h = 0; h < RIG_HOOKS; ++h) {
        if (strcmp(hooks[h].name, name) != 0 || hooks[h].patched)
            continue;
        DWORD old;
        if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old))
            return;
        *hooks[h].real = (void *)(ULONG_PTR)slot->u1.Function;
        slot->u1.Function = (ULONG_PTR)hooks[h].replacement;
        VirtualProtect(slot, sizeof(*slot), old, &old);
        hooks[h].patched = 1;
    }
}

/* Patches the five imports in the module's import table; returns how many it found. */
static int patchImports(HMODULE module)
{
    BYTE *base = (BYTE *)module;
    IMAGE_DOS_HEADER *dos = (IMAGE_DOS_HEADER *)base;
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return 0;
    IMAGE_IMPORT_DESCRIPTOR *desc = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress);
    for (; desc->Name; ++desc) {
        if (lstrcmpiA((const char *)(base + desc->Name), "kernel32.dll") != 0)
            continue;
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + desc->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + desc->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME *byName =
                (IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
            patchEntry(slots, (const char *)byName->Name);
        }
    }
    int found = 0;
    for (int h = 0; h < RIG_HOOKS; ++h)
        found += hooks[h].patched;
    return found;
}

static void refuse(const char *why)
{
    char text[512];
    snprintf(text, sizeof(text), "wine-serial-rig: refusing to run the program: %s\n", why);
    say(text);
    TerminateProcess(GetCurrentProcess(), 70);
}

/* The status that Wine and Windows turn into ERROR_DEVICE_REMOVED for the waiting program. */
static LONG findDeviceRemovedStatus(HMODULE ntdll)
{
    StatusToDosErrorFn toDos =
        (StatusToDosErrorFn)(void (*)(void))GetProcAddress(ntdll, "RtlNtStatusToDosError");
    const LONG candidates[] = {(LONG)0xC00002B6L, (LONG)0xC0070000L | ERROR_DEVICE_REMOVED,
                               (LONG)0x80070000L | ERROR_DEVICE_REMOVED};
    for (unsigned i = 0; toDos && i < sizeof(candidates) / sizeof(candidates[0]); ++i) {
        if (toDos(candidates[i]) == ERROR_DEVICE_REMOVED)
            return candidates[i];
    }
    return 0;
}

static void install(void)
{
    InitializeCriticalSection(&lock);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    setIoCompletion =
        (SetIoCompletionFn)(void (*)(void))GetProcAddress(ntdll, "NtSetIoCompletion");
    if (!setIoCompletion)
        refuse("ntdll.dll has no NtSetIoCompletion");
    deviceRemovedStatus = findDeviceRemovedStatus(ntdll);
    if (!deviceRemovedStatus)
        refuse("no status maps to ERROR_DEVICE_REMOVED");
    HMODULE serial = GetModuleHandleW(L"Qt6SerialPort.dll");
    if (!serial)
        refuse("Qt6SerialPort.dll is not loaded (the program no longer imports it?)");
    if (patchImports(serial) != RIG_HOOKS) {
        char missing[256] = "";
        for (int h = 0; h < RIG_HOOKS; ++h) {
            if (!hooks[h].patched) {
                strcat(missing, " ");
                strcat(missing, hooks[h].name);
            }
        }
        char why[320];
        snprintf(why, sizeof(why), "Qt6SerialPort.dll no longer imports from KERNEL32:%s",
                 missing);
        refuse(why);
    }
    wchar_t name[64];
    swprintf(name, sizeof(name) / sizeof(name[0]), RIG_READY_FORMAT, GetCurrentProcessId());
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (!ready)
        refuse("the launcher's event is missing (start the program through the launcher)");
    SetEvent(ready);
    realCloseHandle(ready);
    say("wine-serial-rig: Qt6SerialPort.dll's waits are rigged\n");
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        install();
    }
    return TRUE;
}

#else /* the launcher */

static int fail(const char *what)
{
    fprintf(stderr, "wine-serial-rig: %s (error %lu)\n", what, GetLastError());
    return 2;
}

/* kernel32 lies at the same address in every process, so its functions are the program's too. */
static PAPCFUNC kernelFunction(const char *name)
{
    return (PAPCFUNC)(void (*)(void))GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
}

/* An event of ours, and the same event as a handle of the thread's process. */
static int sharedEvent(HANDLE process, HANDLE *ours, HANDLE *theirs)
{
    *ours = CreateEventW(NULL, TRUE, FALSE, NULL);
    return *ours
           && DuplicateHandle(GetCurrentProcess(), *ours, process, theirs, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
}

static int hold(const wchar_t *threadId, const wchar_t *milliseconds)
{
    const DWORD ms = wcstoul(milliseconds, NULL, 10);
    HANDLE thread = OpenThread(THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                               wcstoul(threadId, NULL, 10));
    if (!thread)
        return fail("cannot open the program's thread");
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, GetProcessIdOfThread(thread));
    HANDLE began, ended, theirBegan = NULL, theirEnded = NULL;
    if (!process || !sharedEvent(process, &began, &theirBegan)
        || !sharedEvent(process, &ended, &theirEnded))
        return fail("cannot share the hold's events with the program");
    PAPCFUNC setEvent = kernelFunction("SetEvent"), sleep = kernelFunction("Sleep"),
             closeHandle = kernelFunction("CloseHandle");
    if (!setEvent || !sleep || !closeHandle
        || !QueueUserAPC(setEvent, thread, (ULONG_PTR)theirBegan)
        || !QueueUserAPC(sleep, thread, ms)
        || !QueueUserAPC(setEvent, thread, (ULONG_PTR)theirEnded)
        || !QueueUserAPC(closeHandle, thread, (ULONG_PTR)theirBegan)
        || !QueueUserAPC(closeHandle, thread, (ULONG_PTR)theirEnded))
        return fail("cannot queue the hold on the program's thread");
    if (WaitForSingleObject(began, 60000) != WAIT_OBJECT_0) {
        fprintf(stderr, "wine-serial-rig: the hold did not begin within 60 s\n");
        return 3;
    }
    const ULONGLONG start = GetTickCount64();
    printf("wine-serial-rig: holding the program's thread\n");
    fflush(stdout);
    if (WaitForSingleObject(ended, ms + 60000) != WAIT_OBJECT_0) {
        fprintf(stderr, "wine-serial-rig: the hold did not end within 60 s of its time\n");
        return 3;
    }
    printf("wine-serial-rig: the program's thread was held for %llu ms\n",
           (unsigned long long)(GetTickCount64() - start));
    return 0;
}

/* PROGRAM and ARGS, each in double quotes; none of them may hold one itself. */
static wchar_t *commandLine(int argc, wchar_t **argv)
{
    size_t length = 1;
    for (int i = 2; i < argc; ++i) {
        if (wcschr(argv[i], L'"'))
            return NULL;
        length += wcslen(argv[i]) + 3;
    }
    wchar_t *line = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length * sizeof(wchar_t));
    for (int i = 2; line && i < argc; ++i) {
        wcscat(line, i > 2 ? L" \"" : L"\"");
        wcscat(line, argv[i]);
        wcscat(line, L"\"");
    }
    return line;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 4 && wcscmp(argv[1], L"--hold") == 0)
        return hold(argv[2], argv[3]);
    if (argc < 3) {
        fprintf(stderr, "usage: wine-serial-rig.exe RIG.dll PROGRAM.exe [ARGS...]\n"
                        "       wine-serial-rig.exe --hold THREAD-ID MILLISECONDS\n");
        return 2;
    }
    wchar_t dll[MAX_PATH];
    if (!GetFullPathNameW(argv[1], MAX_PATH, dll, NULL))
        return fail("cannot resolve the DLL's path");
    wchar_t *line = commandLine(argc, argv);
    if (!line)
        return fail("arguments may not hold double quotes");

    STARTUPINFOW si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(argv[2], line, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &si, &pi))
        return fail("cannot start the program");

    wchar_t name[64];
    swprintf(name, sizeof(name) / sizeof(name[0]), RIG_READY_FORMAT, pi.dwProcessId);
    HANDLE ready = CreateEventW(NULL, TRUE, FALSE, name);
    const SIZE_T bytes = (wcslen(dll) + 1) * sizeof(wchar_t);
    void *remote = VirtualAllocEx(pi.hProcess, NULL, bytes, MEM_COMMIT | MEM_RESERVE,
                                  PAGE_READWRITE);
    PAPCFUNC load = kernelFunction("LoadLibraryW");
    if (!ready || !remote || !load ||
        !WriteProcessMemory(pi.hProcess, remote, dll, bytes, NULL) ||
        !QueueUserAPC(load, pi.hThread, (ULONG_PTR)remote)) {
        TerminateProcess(pi.hProcess, 2);
        return fail("cannot queue the DLL's load in the program");
    }
    ResumeThread(pi.hThread);

    HANDLE both[2] = {ready, pi.hProcess};
    const DWORD first = WaitForMultipleObjects(2, both, FALSE, 120000);
    if (first != WAIT_OBJECT_0) {
        DWORD code = 0;
        if (first == WAIT_OBJECT_0 + 1 && GetExitCodeProcess(pi.hProcess, &code))
            fprintf(stderr, "wine-serial-rig: the program ended (exit %lu) before the rig was in "
                            "place\n", code);
        else
            fprintf(stderr, "wine-serial-rig: the rig did not report within 120 s\n");
        TerminateProcess(pi.hProcess, 3);
        return 3;
    }
    fprintf(stderr, "wine-serial-rig: in place in process %lu, window thread %lu\n", pi.dwProcessId,
            pi.dwThreadId);
    fflush(stderr);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    return (int)code;
}

#endif
