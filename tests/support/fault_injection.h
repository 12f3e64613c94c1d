// Fault injection through the platform layer's call table: the Nth call of one kind fails, every
// other call goes on to the platform's own function. Header-only, so that fuzz targets (which do
// not link the test support) use the same wrappers as the tests.
#pragma once

#include <cstdint>

#include "rpkgpatch/platform.h"

namespace rpkgtest::faults {

namespace pf = rpkgpatch::platform;

// The kinds of call that can be made to fail. kSeek covers SetFilePointer and SetFilePointerEx.
enum class Op {
    kNone,
    kCreate,
    kRead,
    kWrite,
    kSeek,
    kFlush,
    kClose,
    kMove,
    kDelete,
    kSize,
    kCopy
};

struct Injector {
    Op op = Op::kNone;
    unsigned failAt = 0;  // the 1-based call of that kind that fails
    unsigned calls = 0;
    bool fired = false;
};
inline Injector injector;

// From now on the failAt-th call of kind op fails.
inline void Arm(Op op, unsigned failAt) {
    injector = Injector{op, failAt, 0, false};
}
// No call fails any more; returns whether the armed call was reached.
inline bool Disarm() {
    const bool fired = injector.fired;
    injector = Injector{};
    return fired;
}

inline bool Hit(Op op, pf::DWORD error) {
    if (injector.op != op || ++injector.calls != injector.failAt) return false;
    injector.fired = true;
    pf::SetLastError(error);
    return true;
}

inline const pf::SystemCalls& Native() {
    return pf::NativeSystemCalls();
}

inline pf::HANDLE RPKG_WINAPI FaultyCreate(pf::LPCSTR a, pf::DWORD b, pf::DWORD c,
                                           pf::LPSECURITY_ATTRIBUTES d, pf::DWORD e, pf::DWORD f,
                                           pf::HANDLE g) {
    if (Hit(Op::kCreate, pf::ERROR_ACCESS_DENIED)) return pf::INVALID_HANDLE_VALUE;
    return Native().createFile(a, b, c, d, e, f, g);
}
inline pf::BOOL RPKG_WINAPI FaultyRead(pf::HANDLE h, void* b, pf::DWORD n, pf::DWORD* got,
                                       pf::LPOVERLAPPED o) {
    if (Hit(Op::kRead, pf::ERROR_READ_FAULT)) {
        if (got != nullptr) *got = 0;
        return pf::FALSE;
    }
    return Native().readFile(h, b, n, got, o);
}
inline pf::BOOL RPKG_WINAPI FaultyWrite(pf::HANDLE h, const void* b, pf::DWORD n, pf::DWORD* put,
                                        pf::LPOVERLAPPED o) {
    if (Hit(Op::kWrite, pf::ERROR_DISK_FULL)) {
        // A full disk: half of the bytes go out, then the call fails.
        Native().writeFile(h, b, n / 2, put, o);
        pf::SetLastError(pf::ERROR_DISK_FULL);
        return pf::FALSE;
    }
    return Native().writeFile(h, b, n, put, o);
}
inline pf::DWORD RPKG_WINAPI FaultySeek(pf::HANDLE h, pf::LONG low, pf::PLONG high, pf::DWORD m) {
    // A failed move leaves the position where it was.
    if (Hit(Op::kSeek, pf::ERROR_INVALID_PARAMETER)) return pf::INVALID_SET_FILE_POINTER;
    return Native().setFilePointer(h, low, high, m);
}
inline pf::BOOL RPKG_WINAPI FaultySeekEx(pf::HANDLE h, pf::LARGE_INTEGER d, pf::LARGE_INTEGER* p,
                                         pf::DWORD m) {
    if (Hit(Op::kSeek, pf::ERROR_INVALID_PARAMETER)) return pf::FALSE;
    return Native().setFilePointerEx(h, d, p, m);
}
inline pf::BOOL RPKG_WINAPI FaultyFlush(pf::HANDLE h) {
    if (Hit(Op::kFlush, pf::ERROR_WRITE_FAULT)) return pf::FALSE;
    return Native().flushFileBuffers(h);
}
inline pf::BOOL RPKG_WINAPI FaultyClose(pf::HANDLE h) {
    const pf::BOOL ok = Native().closeHandle(h);  // the handle goes either way
    return Hit(Op::kClose, pf::ERROR_WRITE_FAULT) ? pf::FALSE : ok;
}
inline pf::BOOL RPKG_WINAPI FaultyMove(pf::LPCSTR a, pf::LPCSTR b, pf::DWORD f) {
    if (Hit(Op::kMove, pf::ERROR_ACCESS_DENIED)) return pf::FALSE;
    return Native().moveFileEx(a, b, f);
}
inline pf::BOOL RPKG_WINAPI FaultyDelete(pf::LPCSTR a) {
    if (Hit(Op::kDelete, pf::ERROR_ACCESS_DENIED)) return pf::FALSE;
    return Native().deleteFile(a);
}
inline pf::DWORD RPKG_WINAPI FaultySize(pf::HANDLE h, pf::DWORD* high) {
    if (Hit(Op::kSize, pf::ERROR_READ_FAULT)) return pf::INVALID_FILE_SIZE;
    return Native().getFileSize(h, high);
}
inline pf::BOOL RPKG_WINAPI FaultyCopy(pf::HANDLE a, std::uint64_t b, pf::HANDLE c, std::uint64_t d,
                                       std::uint64_t n, std::uint64_t* copied) {
    if (Hit(Op::kCopy, pf::ERROR_DISK_FULL)) {
        // A full disk: part of the range goes over, then the copy fails.
        Native().copyFileRange(a, b, c, d, n / 2, copied);
        pf::SetLastError(pf::ERROR_DISK_FULL);
        return pf::FALSE;
    }
    return Native().copyFileRange(a, b, c, d, n, copied);
}

// Every file call goes through the wrappers above. Without inKernelCopy (or where the platform
// has none) large entries take the buffered path, so that its reads and writes fail too.
inline void Install(bool inKernelCopy = true) {
    pf::SystemCalls& calls = pf::ActiveSystemCalls();
    calls.createFile = FaultyCreate;
    calls.readFile = FaultyRead;
    calls.writeFile = FaultyWrite;
    calls.setFilePointer = FaultySeek;
    calls.setFilePointerEx = FaultySeekEx;
    calls.flushFileBuffers = FaultyFlush;
    calls.closeHandle = FaultyClose;
    calls.moveFileEx = FaultyMove;
    calls.deleteFile = FaultyDelete;
    calls.getFileSize = FaultySize;
    calls.copyFileRange = inKernelCopy && Native().copyFileRange != nullptr ? FaultyCopy : nullptr;
}

// Back to the platform's own calls, nothing armed.
inline void Uninstall() {
    Disarm();
    pf::ResetSystemCalls();
}

}  // namespace rpkgtest::faults
