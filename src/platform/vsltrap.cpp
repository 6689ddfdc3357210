/*
 * Ends the process with a readable report when unported code is reached, a fatal error is raised
 * or a signal reports a fault. The reports are claimed through enterReport, load the symbol table,
 * lead with the data file being read, name addresses through describe and exit with code 3.
 * Signals arrive in trapHandler, installed by vslTrapInstall; direct calls go through
 * vslTrapEnter, which first runs gVslFatalCatch. vslStubArea and vslStubWrite build small
 * machine-code stubs that pass a number and the caller's address to a target.
 */
#include "platform/vsltrap.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/vsllog.h"
#include "platform/vslorigmap.h"

namespace {
struct Sym {
    uint32_t addr;
    uint32_t order;
    char     name[64];
};

Sym*     syms;
uint32_t symCount;
uint32_t symCap;

std::atomic<long> gReporter;  // the thread that reports, 0 before any report

void enterReport();

constexpr uint32_t kImageStart = 0x400000;
constexpr uint32_t kImageEnd   = 0x6B3000;

bool inImage(uintptr_t a) { return a >= kImageStart && a < kImageEnd; }

// The table doubles from 4096 entries. When memory runs out the symbol is dropped and the old
// table stays usable. Names are cut to 63 characters.
void addSym(uint32_t addr, const char* name, size_t len)
{
    if (symCount == symCap) {
        uint32_t cap  = symCap ? symCap * 2 : 4096;
        Sym*     grown = (Sym*)realloc(syms, (size_t)cap * sizeof(Sym));
        if (!grown)
            return;
        syms   = grown;
        symCap = cap;
    }
    Sym& s  = syms[symCount];
    s.addr  = addr;
    s.order = symCount;
    if (len > sizeof s.name - 1)
        len = sizeof s.name - 1;
    memcpy(s.name, name, len);
    s.name[len] = 0;
    symCount++;
}

// The working folder first, then the program's own folder.
FILE* openSymbolFile(const char* name)
{
    FILE* f = fopen(name, "rb");
    if (f)
        return f;
    char path[1200];
    snprintf(path, sizeof path, "%s%s", vslProgramDir(), name);
    return fopen(path, "rb");
}

// The first field is a hexadecimal address and the fifth the name: "00401000,a,b,c,start,9" gives
// start at 0x401000. Lines with fewer than five commas are skipped.
void loadFunctions()
{
    FILE* f = openSymbolFile("functions.csv");
    if (!f)
        return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        const char* comma[5];
        int         n = 0;
        for (char* p = line; *p && n < 5; p++)
            if (*p == ',')
                comma[n++] = p;
        if (n < 5)
            continue;
        uint32_t addr = (uint32_t)strtoul(line, nullptr, 16);
        addSym(addr, comma[3] + 1, (size_t)(comma[4] - comma[3] - 1));
    }
    fclose(f);
}

// A line holds a hexadecimal address, a tab and the label; lines without a tab are skipped.
void loadLabels()
{
    FILE* f = openSymbolFile("labels.raw");
    if (!f)
        return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        char* tab = strchr(line, '\t');
        if (!tab)
            continue;
        uint32_t addr = (uint32_t)strtoul(line, nullptr, 16);
        const char* label = tab + 1;
        addSym(addr, label, strcspn(label, "\r\n"));
    }
    fclose(f);
}

// qsort does not keep equal elements in order, so the load order breaks ties between symbols at
// one address.
int symCmp(const void* a, const void* b)
{
    const Sym* x = (const Sym*)a;
    const Sym* y = (const Sym*)b;
    if (x->addr != y->addr)
        return x->addr < y->addr ? -1 : 1;
    return x->order < y->order ? -1 : (x->order > y->order ? 1 : 0);
}

// Labels are loaded after functions, so at a shared address the label is the name shown. If no
// symbols are found the table stays empty, names come out as "?" and the next call tries again.
void loadSymbols()
{
    if (symCount)
        return;
    loadFunctions();
    loadLabels();
    if (symCount)
        qsort(syms, symCount, sizeof(Sym), symCmp);
}

int describeOriginal(uint32_t a, char* buffer, size_t size)
{
    // The last symbol at or below a: of several at one address, the one loaded last.
    uint32_t lo = 0, hi = symCount;
    // Ends with lo as the number of symbols at or below a. With symbols at 0x401000 twice and at
    // 0x402000, a = 0x401010 gives lo = 2, so the second name is printed with +0x10.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (syms[mid].addr <= a)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return snprintf(buffer, size, "?");
    const Sym& s = syms[lo - 1];
    return snprintf(buffer, size, "%s+%#x", s.name, a - s.addr);
}

// An address in the original image is looked up directly. Any other is matched to the vslOrigMap
// row with the highest native address not above it, and named by that row's original address. The
// whole map is scanned, so its rows need no order.
int describe(uintptr_t a, char* buffer, size_t size)
{
    if (inImage(a))
        return describeOriginal((uint32_t)a, buffer, size);
    const VslOrigRow* best = nullptr;
    for (uint32_t i = 0; i < vslOrigMapCount; i++) {
        uintptr_t native = (uintptr_t)vslOrigMap[i].native;
        if (native <= a && (!best || native > (uintptr_t)best->native))
            best = &vslOrigMap[i];
    }
    if (!best)
        return snprintf(buffer, size, "?");
    char inner[96];
    describeOriginal(best->original, inner, sizeof inner);
    return snprintf(buffer, size, "in port of %s [%#x]", inner, best->original);
}

}  // namespace

// The build machine's folders say nothing to whoever reads the log.
const char* vslTrapSourceName(const char* file)
{
    // Keeps what follows the last "/src/": "/build/src/platform/a.cpp" becomes "platform/a.cpp". A
    // leading "src/" is dropped as well, and a path with neither stays as it is.
    const char* name = file;
    if (std::strncmp(file, "src/", 4) == 0)
        name = file + 4;
    for (const char* p = file; (p = std::strstr(p, "/src/")); p++)
        name = p + 5;
    return name;
}

namespace {
// Per thread: a loader on another thread never names the main thread's file.
thread_local char tDataFile[kVslDataNameMax];
thread_local char tDataAsset[kVslDataNameMax];

void copyName(char* to, const char* from)
{
    snprintf(to, kVslDataNameMax, "%s", from ? from : "");
}
}  // namespace

// Clears the asset too, so that a report never pairs it with the wrong file; set the file first,
// then the asset.
void vslTrapDataFile(const char* path)
{
    copyName(tDataFile, path);
    tDataAsset[0] = 0;
}

const char* vslTrapDataFileNow() { return tDataFile; }

void vslTrapDataAsset(const char* asset) { copyName(tDataAsset, asset); }

void vslTrapDataClear()
{
    tDataFile[0]  = 0;
    tDataAsset[0] = 0;
}

// Returns the length snprintf wanted, which can exceed size when the text is cut; 0 means that no
// file is set.
int vslTrapDataDescribe(char* buffer, size_t size)
{
    if (!size)
        return 0;
    buffer[0] = 0;
    if (!tDataFile[0])
        return 0;
    if (tDataAsset[0])
        return snprintf(buffer, size, "while reading %s (asset %s)", tDataFile, tDataAsset);
    return snprintf(buffer, size, "while reading %s", tDataFile);
}

const char* vslTrapDataLead(char* buffer, size_t size)
{
    const int n = vslTrapDataDescribe(buffer, size);
    // Three bytes are copied, the terminating null included, so n = 20 needs a size of at least
    // 23. Without that room the separator is left out.
    if (n > 0 && size_t(n) + 2 < size)
        memcpy(buffer + n, ": ", 3);
    return buffer;
}

namespace {
// A fatal error of the game or the engine is no crash: its message comes
// first, after the data being read when there is some; the caller follows
// for whoever debugs it.
[[noreturn]] void fatalReportAndExit(uintptr_t caller, const char* message, const char* file, int line)
{
    vslTrapEnter();
    loadSymbols();
    char from[200], data[kVslDataLeadMax];
    describe(caller, from, sizeof from);
    vslLog("%sfatal error: %s, file %s, line %d\n  caller: %08x %s\n", vslTrapDataLead(data, sizeof data), message,
           vslTrapSourceName(file), line, (uint32_t)caller, from);
    vslExitProcess(3);
}

[[noreturn]] void trapReportAndExit(uint32_t a, uintptr_t caller)
{
    vslTrapEnter();
    loadSymbols();
    char where[160], from[200], data[kVslDataLeadMax];
    describe(a, where, sizeof where);
    describe(caller, from, sizeof from);
    vslLog("%sTRAP: unported original function %08x %s reached\n  caller: %08x %s\n",
           vslTrapDataLead(data, sizeof data), a, where, (uint32_t)caller, from);
    // Other threads may still be writing: the log is flushed, not closed.
    vslExitProcess(3);
}

// Going through the kernel turns an unmapped address into a failed read, where a plain load would
// fault again inside the handler.
bool readWord(uintptr_t address, uintptr_t* out)
{
    struct iovec local  = { out, sizeof *out };
    struct iovec remote = { (void*)address, sizeof *out };
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == (ssize_t)sizeof *out;
}

// A nonzero TracerPid means that a debugger is tracing the process; vslTrapInstall then leaves the
// signals alone.
bool debuggerAttached()
{
    FILE* f = fopen("/proc/self/status", "rb");
    if (!f)
        return false;
    char line[256];
    long tracer = 0;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "TracerPid:", 10) == 0)
            tracer = strtol(line + 10, nullptr, 10);
    fclose(f);
    return tracer != 0;
}

constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP };
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];
alignas(16) char gAltStack[64 * 1024];

// Linux reports a privileged instruction as a general protection fault
// (SIGSEGV from the kernel); Windows has its own code for it.
bool privilegedAt(uintptr_t ip)
{
    uintptr_t word;
    if (!readWord(ip, &word))
        return false;
    uint8_t b0 = (uint8_t)word, b1 = (uint8_t)(word >> 8);
    if (b0 == 0xF4 || b0 == 0xFA || b0 == 0xFB || (b0 >= 0xE4 && b0 <= 0xE7) || (b0 >= 0xEC && b0 <= 0xEF))
        return true;  // hlt, cli, sti, in, out
    return b0 == 0x0F && (b1 == 0x06 || b1 == 0x08 || b1 == 0x09 || (b1 >= 0x20 && b1 <= 0x23) || b1 == 0x30
                          || b1 == 0x32);  // clts, invd, wbinvd, mov to/from cr/dr, wrmsr, rdmsr
}

// The exception code the game's Windows build would have seen; 0 when not handled.
uint32_t exceptionCode(int sig, const siginfo_t* si, uintptr_t ip)
{
    switch (sig) {
    case SIGTRAP: return 0x80000003u;
    case SIGSEGV: return si->si_code == SI_KERNEL && privilegedAt(ip) ? 0xC0000096u : 0xC0000005u;
    case SIGBUS: return 0xC0000005u;
    case SIGILL: return si->si_code == ILL_PRVOPC ? 0xC0000096u : 0xC000001Du;
    // Of the arithmetic faults only an integer division is reported; the others give 0, and the
    // handler passes them on.
    case SIGFPE: return si->si_code == FPE_INTDIV ? 0xC0000094u : 0u;
    }
    return 0;
}

void trapHandler(int sig, siginfo_t* si, void* context)
{
    ucontext_t* uc   = (ucontext_t*)context;
    uintptr_t   ip   = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
    uintptr_t   sp   = (uintptr_t)uc->uc_mcontext.gregs[REG_RSP];
    uint32_t    code = exceptionCode(sig, si, ip);
    if (!code) {
        // Not ours: the previous disposition takes the fault when it repeats.
        for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++)
            if (kSignals[i] == sig)
                sigaction(sig, &gPrevious[i], nullptr);
        return;
    }
    if (sig == SIGTRAP && si->si_code == SI_KERNEL)
        ip -= 1;  // the kernel reports the byte after int3; Windows names the int3
    // This word is the return address only when the fault struck at a function's entry, as after a
    // call to a bad address; deeper in a function it may be other stack data.
    uintptr_t ret = 0;
    if (!readWord(sp, &ret))
        ret = 0;
    enterReport();
    loadSymbols();
    char where[160], from[200], data[kVslDataLeadMax];
    describe(ip, where, sizeof where);
    describe(ret, from, sizeof from);
    vslLog("%sEXCEPTION %08lx at %p  %s\n", vslTrapDataLead(data, sizeof data), (unsigned long)code, (void*)ip,
           where);
    if (code == 0xC0000005u) {
        uintptr_t accessed = (uintptr_t)si->si_addr;
        // Bit 1 of the page-fault error code is set when the access was a write.
        bool      write    = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        vslLog("  access address %p (%s)%s\n", (void*)accessed, write ? "write" : "read",
               inImage(accessed) ? ": an original address, not converted?" : "");
    }
    if (inImage(ip))
        vslLog("  (a jump to original code, which is not loaded: an ORIG_FN or code pointer not converted?)\n");
    vslLog("  caller (return address at the stack pointer): %p  %s\n", (void*)ret, from);
    for (int i = 1; i <= 4; i++) {
        uintptr_t word;
        if (!readWord(sp + 8 * (uintptr_t)i, &word))
            break;
        vslLog("  stack[%d]: %p\n", i, (void*)word);
    }
    vslExitProcess(3);
}
}  // namespace

void (*gVslFatalCatch)();

// The hook runs before the report is claimed, so if it leaves without returning, gReporter is
// still 0 and a later error can be reported.
void vslTrapEnter()
{
    if (gVslFatalCatch)
        gVslFatalCatch();
    enterReport();
}

namespace {
// The first thread stores its id and goes on. If the same thread comes back, the report itself has
// failed, and it exits at once instead of looping. Other threads wait up to 500 * 10 ms = 5
// seconds for the reporter to end the process, then end it themselves.
void enterReport()
{
    long me       = (long)gettid();
    long expected = 0;
    if (gReporter.compare_exchange_strong(expected, me))
        return;
    if (expected == me)
        _exit(3);
    // Another thread reports; its exit ends this thread too.
    for (int i = 0; i < 500; i++)
        usleep(10000);
    _exit(3);
}
}  // namespace

void vslTrapInstall()
{
    // Loaded ahead of any fault, so that the handler normally finds the table ready and need not
    // open files.
    loadSymbols();
    // Once only: a second install would take our own handler for the previous one.
    static bool installed;
    if (installed || debuggerAttached())
        return;
    installed = true;
    // The separate stack lets the handler run even when the fault is an overflow of the normal
    // one. sigaltstack applies to the calling thread alone, so the thread that installs is the one
    // covered.
    stack_t alt = {};
    alt.ss_sp   = gAltStack;
    alt.ss_size = sizeof gAltStack;
    sigaltstack(&alt, nullptr);
    struct sigaction sa = {};
    sa.sa_sigaction     = trapHandler;
    sa.sa_flags         = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++)
        sigaction(kSignals[i], &sa, &gPrevious[i]);
}

int vslDescribeAddress(uintptr_t address, char* buffer, size_t size)
{
    loadSymbols();
    return describe(address, buffer, size);
}

void vslTrapForgetSymbols()
{
    free(syms);
    syms     = nullptr;
    // With the count at 0, the next loadSymbols reads the files again.
    symCount = 0;
    symCap   = 0;
}

void vslOrigTrap(uint32_t original, uintptr_t caller)
{
    trapReportAndExit(original, caller);
}

// The return address names the code that raised the error, so it has to be taken here and not in a
// helper. Null texts become empty, and the last argument is ignored.
extern "C" void vslFatalError(const char* message, const char* file, int line, int)
{
    fatalReportAndExit((uintptr_t)__builtin_return_address(0), message ? message : "", file ? file : "", line);
}

// The original routine's slot reports as the fatal error it is, not as a bare
// trap: the message, file and line name the broken data for the user.
extern "C" void vslOrigTrap_0047ed10(const char*, const char*, int, int) __attribute__((alias("vslFatalError")));

void vslTrapUnbuilt(const char* name, uintptr_t caller)
{
    vslTrapEnter();
    loadSymbols();
    char from[200], data[kVslDataLeadMax];
    describe(caller, from, sizeof from);
    vslLog("%sTRAP: stand-in %s is not built yet\n  caller: %08x %s\n", vslTrapDataLead(data, sizeof data), name,
           (uint32_t)caller, from);
    vslExitProcess(3);
}

// The digits serve twice: 004a63c5 makes the function vslOrigTrap_004a63c5, which reports the
// address 0x004a63c5u together with its own caller.
#define VSL_ORIG_TRAP_STUB(hex) \
    extern "C" void vslOrigTrap_##hex() { vslOrigTrap(0x##hex##u, (uintptr_t)__builtin_return_address(0)); }

VSL_ORIG_TRAP_STUB(004a63c5)
VSL_ORIG_TRAP_STUB(004a6415)
VSL_ORIG_TRAP_STUB(004a643e)
VSL_ORIG_TRAP_STUB(004a6498)
VSL_ORIG_TRAP_STUB(004a64e6)
VSL_ORIG_TRAP_STUB(004a64fe)
VSL_ORIG_TRAP_STUB(004a6803)
VSL_ORIG_TRAP_STUB(004c6490)
VSL_ORIG_TRAP_STUB(004c7560)
VSL_ORIG_TRAP_STUB(004cd510)
VSL_ORIG_TRAP_STUB(004d6590)
VSL_ORIG_TRAP_STUB(004e0160)
VSL_ORIG_TRAP_STUB(004ef4e0)
VSL_ORIG_TRAP_STUB(004f0da0)
VSL_ORIG_TRAP_STUB(004f19e0)
VSL_ORIG_TRAP_STUB(004f1f90)
VSL_ORIG_TRAP_STUB(004f2070)
VSL_ORIG_TRAP_STUB(004f25d0)

void* vslStubArea(size_t bytes)
{
    // The area is writable and executable at once, so that stubs can be written and then run in
    // place. Null means the mapping failed.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Writes 16 bytes that load arg into edi and the return address at the top of the stack into rsi,
// the first two arguments of the System V convention. The stub jumps instead of calling, so the
// stack is unchanged and target would return straight to the stub's caller. The signature fits
// vslOrigTrap.
bool vslStubWrite(void* at, uint32_t arg, void (*target)(uint32_t, uintptr_t))
{
    uintptr_t t = (uintptr_t)target;
    if (t > 0xFFFFFFFFu)
        return false;  // the program's text lies below 4 GB; the stub needs that
    uint8_t* s = (uint8_t*)at;
    s[0] = 0xBF;  // mov edi, arg
    memcpy(s + 1, &arg, 4);
    s[5] = 0x48; s[6] = 0x8B; s[7] = 0x34; s[8] = 0x24;  // mov rsi, [rsp]
    // Writing eax clears the upper half of rax, so four address bytes are enough for the jump.
    s[9] = 0xB8;  // mov eax, target
    uint32_t t32 = (uint32_t)t;
    memcpy(s + 10, &t32, 4);
    s[14] = 0xFF; s[15] = 0xE0;  // jmp rax
    __builtin___clear_cache((char*)s, (char*)s + kVslStubBytes);
    return true;
}
