// rpkg-installer.exe: the window a player double-clicks in an unpacked translation pack. It shows
// the translation's name and the game's package it found (or lets the player browse for it, or
// drop it on the window), and runs the same install and uninstall as rpkg install, in this
// process, on a worker thread: the run's lines fill the window's text and its progress moves the
// bar. Cancel, or closing the window during a run, asks the patch call to stop after the entry it
// is on; the package is then as it was, or installed when the call was already done. The result
// stays in the window until the player closes it.
//
// Wide-character window calls throughout, so that Chinese names show whatever the system's code
// page; the paths handed to the runs are UTF-8, the process's code page by its manifest.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "install_job.h"

namespace {

using rpkg::installer::InstallJob;
using rpkg::installer::JobKind;

// The window's own messages from the worker: a line (lParam: a std::string* the window frees),
// the bar (wParam: thousandths), the end of the run (wParam: the outcome, lParam: the exit code).
constexpr UINT kLineMessage = WM_APP + 1;
constexpr UINT kProgressMessage = WM_APP + 2;
constexpr UINT kDoneMessage = WM_APP + 3;

enum ControlId : int {
    kTitle = 100,
    kPackageLabel,
    kPackagePath,
    kBrowse,
    kProgress,
    kLog,
    kInstall,
    kUninstall,
    kCancel,
    kClose,
};

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n,
                          nullptr, nullptr);
    return out;
}

// The window's state, one per process.
struct Installer : rpkg::installer::JobListener {
    HWND window = nullptr;
    HFONT font = nullptr;
    HFONT titleFont = nullptr;
    rpkg::installer::PackAtHand at;
    std::string package;              // the package the runs work on; empty: none chosen
    std::unique_ptr<InstallJob> job;  // the run in progress, if any
    HANDLE worker = nullptr;
    bool closeWhenDone = false;
    std::wstring title;  // the translation's name

    // From the worker thread: the window's thread shows them.
    void OnLine(const std::string& line) override {
        ::PostMessageW(window, kLineMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
    void OnProgress(unsigned permille) override {
        ::PostMessageW(window, kProgressMessage, permille, 0);
    }

    HWND Item(int id) const { return ::GetDlgItem(window, id); }

    void AddLine(const std::string& line) {
        const HWND log = Item(kLog);
        const std::wstring text = Wide(line) + L"\r\n";
        const int end = ::GetWindowTextLengthW(log);
        ::SendMessageW(log, EM_SETSEL, end, end);
        ::SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // The title tells where things stand, so that a glance at the task bar (or a test's look at
    // the window list) says it.
    void SetState(const wchar_t* state) {
        const std::wstring text = title + L" - " + state;
        ::SetWindowTextW(window, text.c_str());
    }

    void EnableButtons() {
        const bool running = job != nullptr;
        const bool ready = at.found && !package.empty() && !running;
        ::EnableWindow(Item(kInstall), ready);
        ::EnableWindow(Item(kUninstall), ready);
        ::EnableWindow(Item(kBrowse), at.found && !running);
        ::EnableWindow(Item(kCancel), running);
    }

    void ChoosePackage(const std::string& path) {
        package = path;
        ::SetWindowTextW(Item(kPackagePath), Wide(path).c_str());
        EnableButtons();
        if (!package.empty()) ::SetFocus(Item(kInstall));
    }

    void Browse() {
        wchar_t file[32768] = L"";
        const std::wstring name = Wide(at.pack.manifest.package);
        // "The game's package\0NAME\0All files\0*.*\0\0"
        std::wstring filter = L"The game's package (" + name + L")";
        filter.push_back(L'\0');
        filter += name;
        filter.push_back(L'\0');
        filter += L"All files";
        filter.push_back(L'\0');
        filter += L"*.*";
        filter.push_back(L'\0');
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = window;
        ofn.lpstrFilter = filter.c_str();
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file / sizeof file[0];
        const std::wstring dialogTitle = L"Where is " + name + L"?";
        ofn.lpstrTitle = dialogTitle.c_str();
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (::GetOpenFileNameW(&ofn)) ChoosePackage(Utf8(file));
    }

    void Dropped(HDROP drop) {
        wchar_t file[32768];
        if (::DragQueryFileW(drop, 0, file, sizeof file / sizeof file[0]) > 0 && job == nullptr) {
            ChoosePackage(Utf8(file));
        }
        ::DragFinish(drop);
    }

    static DWORD WINAPI Work(void* parameter) {
        Installer& self = *static_cast<Installer*>(parameter);
        rpkg::cli::InstallOutcome outcome = rpkg::cli::InstallOutcome::kFailed;
        const int code = self.job->Run(outcome);
        ::PostMessageW(self.window, kDoneMessage, static_cast<WPARAM>(outcome), code);
        return 0;
    }

    void Start(JobKind kind) {
        if (job != nullptr || package.empty()) return;
        ::SetWindowTextW(Item(kLog), L"");
        ::SendMessageW(Item(kProgress), PBM_SETPOS, 0, 0);
        job = std::make_unique<InstallJob>(kind, at.pack.folder, package, *this);
        lastKind = kind;
        SetState(kind == JobKind::kInstall ? L"Installing" : L"Uninstalling");
        worker = ::CreateThread(nullptr, 0, Work, this, 0, nullptr);
        if (worker == nullptr) {
            job.reset();
            AddLine("cannot start the work: the system has no thread to spare");
        }
        EnableButtons();
        ::SetFocus(Item(kCancel));
    }

    void Cancel() {
        if (job == nullptr) return;
        job->RequestStop();
        SetState(L"Stopping");
        AddLine("Stopping: the package stays as it was, unless the install is already done.");
    }

    void Done(rpkg::cli::InstallOutcome outcome, int code) {
        ::WaitForSingleObject(worker, INFINITE);
        ::CloseHandle(worker);
        worker = nullptr;
        job.reset();
        using rpkg::cli::InstallOutcome;
        const bool install = lastKind == JobKind::kInstall;
        const wchar_t* state = L"Nothing changed";
        switch (outcome) {
            case InstallOutcome::kDone:
                state = install ? L"Installed" : L"Uninstalled";
                ::SendMessageW(Item(kProgress), PBM_SETPOS, 1000, 0);
                break;
            case InstallOutcome::kNothingToDo:
                state = install ? L"Installed already" : L"Original already";
                break;
            case InstallOutcome::kRefused:
                state = L"Nothing changed";
                break;
            case InstallOutcome::kFailed:
                state = install ? L"Not installed" : L"Not uninstalled";
                break;
        }
        (void)code;
        SetState(state);
        EnableButtons();
        ::SetFocus(Item(kClose));
        if (closeWhenDone) ::DestroyWindow(window);
    }

    // WM_CLOSE: during a run the window waits for the run to stop, which leaves the package as
    // it was (or installed, when the call was done), and then closes.
    void Close() {
        if (job == nullptr) {
            ::DestroyWindow(window);
            return;
        }
        closeWhenDone = true;
        Cancel();
    }

    JobKind lastKind = JobKind::kInstall;
};

Installer g_installer;

HWND AddControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x,
                int y, int w, int h, HFONT font, DWORD exStyle = 0) {
    const HWND c = ::CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                                     parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return c;
}

// The controls, top to bottom, in the order Tab goes through them; the buttons have mnemonics
// (Alt+I installs, Alt+U uninstalls, Alt+B browses, Alt+C cancels, Alt+L closes).
void CreateControls(Installer& s) {
    const HWND w = s.window;
    AddControl(w, L"STATIC", s.title.c_str(), SS_LEFT | SS_NOPREFIX, kTitle, 16, 12, 548, 28,
               s.titleFont);
    AddControl(w, L"STATIC", L"The game's package:", SS_LEFT, kPackageLabel, 16, 48, 548, 20,
               s.font);
    AddControl(w, L"EDIT", L"", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, kPackagePath, 16, 70,
               448, 24, s.font, WS_EX_CLIENTEDGE);
    AddControl(w, L"BUTTON", L"&Browse...", BS_PUSHBUTTON | WS_TABSTOP, kBrowse, 472, 69, 92, 26,
               s.font);
    AddControl(w, PROGRESS_CLASSW, L"", 0, kProgress, 16, 106, 548, 18, s.font);
    ::SendMessageW(::GetDlgItem(w, kProgress), PBM_SETRANGE32, 0, 1000);
    AddControl(w, L"EDIT", L"",
               ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, kLog, 16, 134,
               548, 150, s.font, WS_EX_CLIENTEDGE);
    AddControl(w, L"BUTTON", L"&Install", BS_DEFPUSHBUTTON | WS_TABSTOP, kInstall, 16, 296, 100, 28,
               s.font);
    AddControl(w, L"BUTTON", L"&Uninstall", BS_PUSHBUTTON | WS_TABSTOP, kUninstall, 124, 296, 100,
               28, s.font);
    AddControl(w, L"BUTTON", L"&Cancel", BS_PUSHBUTTON | WS_TABSTOP, kCancel, 356, 296, 100, 28,
               s.font);
    AddControl(w, L"BUTTON", L"C&lose", BS_PUSHBUTTON | WS_TABSTOP, kClose, 464, 296, 100, 28,
               s.font);
}

// What the window knows at the start: the pack, and the package when it is in one place.
void Begin(Installer& s) {
    if (!s.at.found) {
        s.AddLine(
            "Put rpkg-installer in the unpacked translation's folder, beside rpkg-pack.txt, "
            "and start it there.");
        s.SetState(L"No translation here");
        s.EnableButtons();
        return;
    }
    const std::string name = s.at.pack.manifest.package;
    if (s.at.packages.size() == 1) {
        s.ChoosePackage(s.at.packages.front());
        s.AddLine("Found the game's package. Click Install to install " + s.at.pack.Title() +
                  ", or Uninstall to put the original back.");
        s.SetState(L"Ready");
        return;
    }
    if (s.at.packages.empty()) {
        s.AddLine("Cannot find " + name +
                  " here or beside this folder. Click Browse and choose it in the game's "
                  "folder, or drop it on this window.");
        s.SetState(L"Where is the game?");
    } else {
        s.AddLine(
            "The game's package is in more than one place; which to change is for you to "
            "say. Click Browse and choose one:");
        for (const std::string& p : s.at.packages) s.AddLine("    " + p);
        s.SetState(L"Which package?");
    }
    s.EnableButtons();
    ::SetFocus(::GetDlgItem(s.window, kBrowse));
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Installer& s = g_installer;
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kInstall:
                    s.Start(JobKind::kInstall);
                    return 0;
                case kUninstall:
                    s.Start(JobKind::kUninstall);
                    return 0;
                case kBrowse:
                    s.Browse();
                    return 0;
                case kCancel:
                    s.Cancel();
                    return 0;
                case kClose:
                    s.Close();
                    return 0;
                default:
                    break;
            }
            break;
        case WM_DROPFILES:
            s.Dropped(reinterpret_cast<HDROP>(wParam));
            return 0;
        case kLineMessage: {
            std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lParam));
            s.AddLine(*line);
            return 0;
        }
        case kProgressMessage:
            ::SendMessageW(s.Item(kProgress), PBM_SETPOS, wParam, 0);
            return 0;
        case kDoneMessage:
            s.Done(static_cast<rpkg::cli::InstallOutcome>(wParam), static_cast<int>(lParam));
            return 0;
        case WM_CTLCOLORSTATIC:
            // The labels on the window's own background rather than the dialog grey.
            if (reinterpret_cast<HWND>(lParam) == s.Item(kTitle) ||
                reinterpret_cast<HWND>(lParam) == s.Item(kPackageLabel)) {
                ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
                return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        case WM_CLOSE:
            s.Close();
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void MakeFonts(Installer& s) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    s.font = ::CreateFontIndirectW(&metrics.lfMessageFont);
    LOGFONTW big = metrics.lfMessageFont;
    big.lfHeight = big.lfHeight * 3 / 2;
    big.lfWeight = FW_BOLD;
    s.titleFont = ::CreateFontIndirectW(&big);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    Installer& s = g_installer;
    MakeFonts(s);
    // What looking for the pack had to say waits until the window is there to show it.
    struct Collected : rpkg::installer::JobListener {
        std::vector<std::string> lines;
        void OnLine(const std::string& line) override { lines.push_back(line); }
        void OnProgress(unsigned) override {}
    } found;
    s.at = rpkg::installer::LookForPack(found);
    s.title = Wide(s.at.found ? s.at.pack.Title() : std::string("Translation installer"));

    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = WindowProc;
    cls.hInstance = instance;
    cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    cls.lpszClassName = L"rpkg-installer";
    cls.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    ::RegisterClassExW(&cls);

    RECT r{0, 0, 580, 340};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    ::AdjustWindowRectEx(&r, style, FALSE, WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES);
    s.window =
        ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, cls.lpszClassName,
                          s.title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                          r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (s.window == nullptr) return 1;
    CreateControls(s);
    ::ShowWindow(s.window, show);
    ::UpdateWindow(s.window);
    for (const std::string& line : found.lines) s.AddLine(line);
    Begin(s);

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab between the controls, Enter for the default button, Alt and a letter for a button.
        if (::IsDialogMessageW(s.window, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
