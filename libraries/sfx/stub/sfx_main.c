/* The frame of the self-extracting programs.
 *
 *   NAME.exe              shows what it holds and where it will go, asks for the folder (the program's own
 *                         folder by default), unpacks with a progress bar, asks before replacing a file,
 *                         and reports the outcome.
 *   NAME.exe (folder form) asks nothing: unpacks into a new folder named NAME beside the program
 *                         ("NAME (2)" when that name is taken) and reports the outcome.
 *   NAME.exe /auto FOLDER  no window: unpacks into FOLDER (created when missing), never replaces a file,
 *                         exit code 0 on success, else the first failure's code (sfx_exit below); what
 *                         failed goes to the standard error when there is one.
 *
 * Names that would leave the folder, device names, links and names Windows cannot hold are refused; every
 * file is written under a temporary name beside its final one and renamed only when its checksum is right.
 */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <stdlib.h>
#include <wchar.h>

#include "libraries/sfx/sfx_path.h"
#include "libraries/sfx/stub/sfx_stub.h"

/* Exit codes of the unattended form (also the results of the windowed forms). */
enum sfx_exit {
  EXIT_DONE = 0,
  EXIT_USAGE = 1,     /* a wrong command line */
  EXIT_DAMAGED = 2,   /* the archive part is missing, damaged or holds what this program cannot unpack */
  EXIT_REFUSED = 3,   /* a name that would leave the folder, a link, a name Windows cannot hold */
  EXIT_KEPT = 4,      /* an existing file was not replaced */
  EXIT_WRITE = 5,     /* a folder or file could not be written */
  EXIT_CANCELLED = 6,
  EXIT_NO_WINDOW = 7  /* a windowed form could not open its window */
};

/* The form the packer sets in the program it makes: 0 asks for the folder, 1 the folder form. Found by its
 * mark; volatile so that the compiler keeps reading the bytes in the file. */
static const volatile struct {
  char mark[8];
  uint32_t form;
  uint32_t reserved;
} g_config = {{'Z', 'T', 'S', 'F', 'X', 'C', 'F', 'G'}, 0, 0};

#define PATH_CAP 32768
#define MAX_FAILURES_SHOWN 12

typedef struct run {
  int unattended;
  int ask_overwrite;
  int replace_all;
  int cancelled;
  int exit_code;
  unsigned files_done, failures;
  WCHAR failure_text[4096];
  size_t failure_len;
  /* progress */
  HWND progress_window, progress_bar, progress_label;
  uint64_t total, done;
  DWORD last_tick;
  /* the destination: "\\?\C:\dest" and the same without the prefix for messages */
  WCHAR dest[PATH_CAP];
  size_t dest_len;
  const WCHAR *shown_dest;
} run;

static HFONT g_font;
static WCHAR g_title[512];

/* ---- small helpers ------------------------------------------------------------------------------------ */

int sfx_append_name(const unsigned char *bytes, size_t n, int utf8_only, WCHAR *out, size_t *len, size_t cap) {
  if (n == 0) return 1;
  if (n > 0x7FFFFFFF || *len >= cap) return 0;
  int room = (int)(cap - *len);
  int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char *)bytes, (int)n, out + *len, room);
  if (got <= 0 && !utf8_only) got = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, (const char *)bytes, (int)n, out + *len, room);
  if (got <= 0) return 0;
  *len += (size_t)got;
  return 1;
}

int sfx_dos_time(uint16_t date, uint16_t time, FILETIME *out) {
  FILETIME local;
  if (date == 0 || !DosDateTimeToFileTime(date, time, &local)) return 0;
  return LocalFileTimeToFileTime(&local, out) != 0;
}

static void write_stderr(const WCHAR *text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == NULL || err == INVALID_HANDLE_VALUE) return;
  char buf[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, sizeof buf - 2, NULL, NULL);
  if (n <= 1) return;
  buf[n - 1] = '\n';
  DWORD written;
  WriteFile(err, buf, (DWORD)n, &written, NULL);
}

static void append_text(WCHAR *dst, size_t *len, size_t cap, const WCHAR *text) {
  while (*text && *len + 1 < cap) dst[(*len)++] = *text++;
  dst[*len] = 0;
}

/* Notes one failure; the first one decides the exit code. */
static void note_failure(run *r, int code, const WCHAR *what, const WCHAR *name) {
  if (r->exit_code == EXIT_DONE) r->exit_code = code;
  r->failures++;
  WCHAR line[1200];
  _snwprintf(line, sizeof line / sizeof line[0], L"%ls%ls%ls", name ? name : L"", name ? L": " : L"", what);
  line[sizeof line / sizeof line[0] - 1] = 0;
  if (r->unattended) write_stderr(line);
  if (r->failures <= MAX_FAILURES_SHOWN) {
    append_text(r->failure_text, &r->failure_len, sizeof r->failure_text / sizeof r->failure_text[0], line);
    append_text(r->failure_text, &r->failure_len, sizeof r->failure_text / sizeof r->failure_text[0], L"\n");
  }
}

/* Where the archive starts: the end of the program's last section, as its PE headers say. */
static int find_archive(HANDLE file, sfx_source *source) {
  unsigned char head[4096];
  DWORD got = 0;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || !ReadFile(file, head, sizeof head, &got, NULL) || got < 0x40) return 0;
  DWORD pe = *(DWORD *)(head + 0x3C);
  if (pe > got - 24 || memcmp(head + pe, "PE\0\0", 4) != 0) return 0;
  WORD sections = *(WORD *)(head + pe + 6), optional = *(WORD *)(head + pe + 20);
  DWORD table = pe + 24 + optional;
  if (table + (DWORD)sections * 40 > got) return 0;
  uint64_t end = 0;
  for (WORD i = 0; i < sections; i++) {
    const unsigned char *s = head + table + i * 40;
    uint64_t raw_end = (uint64_t)*(DWORD *)(s + 20) + *(DWORD *)(s + 16);
    if (*(DWORD *)(s + 16) != 0 && raw_end > end) end = raw_end;
  }
  if (end == 0 || end >= (uint64_t)size.QuadPart) return 0;
  source->file = file;
  source->base = end;
  source->size = (uint64_t)size.QuadPart - end;
  return 1;
}

/* ---- windows ------------------------------------------------------------------------------------------ */

static void pump_messages(void) {
  MSG msg;
  while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

static HWND make_control(HWND parent, const WCHAR *cls, const WCHAR *text, DWORD style, int x, int y, int w, int h,
                         int id) {
  HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, (HMENU)(INT_PTR)id,
                           GetModuleHandleW(NULL), NULL);
  SendMessageW(c, WM_SETFONT, (WPARAM)g_font, TRUE);
  return c;
}

static LRESULT CALLBACK progress_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  run *r = (run *)GetWindowLongPtrW(w, GWLP_USERDATA);
  if ((msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) || msg == WM_CLOSE) {
    if (r) r->cancelled = 1;
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

static void open_progress(run *r) {
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = progress_proc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"ZtSfxProgress";
  RegisterClassW(&wc);
  RECT rc = {0, 0, 440, 120};
  AdjustWindowRect(&rc, WS_CAPTION | WS_SYSMENU, FALSE);
  int ww = rc.right - rc.left, wh = rc.bottom - rc.top;
  r->progress_window = CreateWindowExW(0, wc.lpszClassName, g_title, WS_CAPTION | WS_SYSMENU,
                                       (GetSystemMetrics(SM_CXSCREEN) - ww) / 2, (GetSystemMetrics(SM_CYSCREEN) - wh) / 2,
                                       ww, wh, NULL, NULL, wc.hInstance, NULL);
  SetWindowLongPtrW(r->progress_window, GWLP_USERDATA, (LONG_PTR)r);
  r->progress_label = make_control(r->progress_window, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS, 12, 12, 416, 20, 0);
  r->progress_bar = make_control(r->progress_window, PROGRESS_CLASSW, L"", 0, 12, 40, 416, 20, 0);
  SendMessageW(r->progress_bar, PBM_SETRANGE32, 0, 1000);
  make_control(r->progress_window, L"BUTTON", L"キャンセル", BS_PUSHBUTTON, 328, 76, 100, 30, IDCANCEL);
  ShowWindow(r->progress_window, SW_SHOW);
  UpdateWindow(r->progress_window);
}

static void show_progress(run *r, const WCHAR *name, int force) {
  if (!r->progress_window) return;
  DWORD now = GetTickCount();
  if (!force && now - r->last_tick < 50) return;
  r->last_tick = now;
  if (name) SetWindowTextW(r->progress_label, name);
  int pos = r->total ? (int)(r->done * 1000 / r->total) : 0;
  SendMessageW(r->progress_bar, PBM_SETPOS, (WPARAM)pos, 0);
  pump_messages();
}

/* The main window: what the archive holds, the folder, and the two buttons. */
typedef struct main_ui {
  HWND window, folder;
  int done, accepted;
  WCHAR chosen[PATH_CAP];
} main_ui;

enum { ID_BROWSE = 100, ID_FOLDER = 101, ID_LIST = 102 };

static void browse(main_ui *ui) {
  BROWSEINFOW bi = {0};
  WCHAR name[MAX_PATH];
  bi.hwndOwner = ui->window;
  bi.pszDisplayName = name;
  bi.lpszTitle = L"展開先のフォルダを選んでください";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE id = SHBrowseForFolderW(&bi);
  if (!id) return;
  WCHAR path[MAX_PATH];
  if (SHGetPathFromIDListW(id, path)) SetWindowTextW(ui->folder, path);
  CoTaskMemFree(id);
}

static LRESULT CALLBACK main_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  main_ui *ui = (main_ui *)GetWindowLongPtrW(w, GWLP_USERDATA);
  if (ui && msg == WM_COMMAND) {
    switch (LOWORD(wp)) {
      case IDOK:
        GetWindowTextW(ui->folder, ui->chosen, PATH_CAP);
        ui->accepted = ui->chosen[0] != 0;
        ui->done = ui->accepted;
        return 0;
      case IDCANCEL: ui->done = 1; return 0;
      case ID_BROWSE: browse(ui); return 0;
      default: break;
    }
  }
  if (ui && msg == WM_CLOSE) {
    ui->done = 1;
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

static void format_size(uint64_t bytes, WCHAR *out, size_t cap) {
  if (bytes < 1024) _snwprintf(out, cap, L"%u バイト", (unsigned)bytes);
  else if (bytes < 1024 * 1024) _snwprintf(out, cap, L"%.1f KB", bytes / 1024.0);
  else _snwprintf(out, cap, L"%.1f MB", bytes / (1024.0 * 1024.0));
  out[cap - 1] = 0;
}

/* Lists the archive into the window and asks for the folder; 0 when the user cancelled. */
static int ask_folder(const sfx_source *source, const WCHAR *default_folder, WCHAR *chosen, run *r) {
  main_ui ui = {0};
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = main_proc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"ZtSfxMain";
  RegisterClassW(&wc);
  RECT rc = {0, 0, 480, 360};
  AdjustWindowRect(&rc, WS_CAPTION | WS_SYSMENU, FALSE);
  int ww = rc.right - rc.left, wh = rc.bottom - rc.top;
  ui.window = CreateWindowExW(0, wc.lpszClassName, g_title, WS_CAPTION | WS_SYSMENU,
                              (GetSystemMetrics(SM_CXSCREEN) - ww) / 2, (GetSystemMetrics(SM_CYSCREEN) - wh) / 2, ww,
                              wh, NULL, NULL, wc.hInstance, NULL);
  if (!ui.window) {
    r->exit_code = EXIT_NO_WINDOW;
    return 0;
  }
  SetWindowLongPtrW(ui.window, GWLP_USERDATA, (LONG_PTR)&ui);
  make_control(ui.window, L"STATIC", L"次のファイルを展開します:", 0, 12, 10, 456, 18, 0);
  HWND list = make_control(ui.window, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, 12,
                           32, 456, 190, ID_LIST);
  HWND summary = make_control(ui.window, L"STATIC", L"", 0, 12, 228, 456, 18, 0);
  make_control(ui.window, L"STATIC", L"展開先:", 0, 12, 256, 456, 18, 0);
  ui.folder = make_control(ui.window, L"EDIT", default_folder, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 12, 278, 366, 24,
                           ID_FOLDER);
  make_control(ui.window, L"BUTTON", L"参照...", WS_TABSTOP | BS_PUSHBUTTON, 384, 276, 84, 28, ID_BROWSE);
  make_control(ui.window, L"BUTTON", L"展開", WS_TABSTOP | BS_DEFPUSHBUTTON, 276, 318, 92, 30, IDOK);
  make_control(ui.window, L"BUTTON", L"キャンセル", WS_TABSTOP | BS_PUSHBUTTON, 376, 318, 92, 30, IDCANCEL);

  /* the listing: every name as stored, so that the user sees what will come */
  int status = SFX_OK;
  void *state = g_sfx_format.open(source, &status);
  unsigned files = 0;
  uint64_t bytes = 0;
  if (state) {
    static sfx_entry e;
    int rc;
    while ((rc = g_sfx_format.next(state, &e)) == SFX_OK) {
      if (!e.is_folder) {
        files++;
        bytes += e.size;
      }
      if (files <= 5000) {
        /* as it will be written, when it can be; else as stored */
        static uint16_t safe[SFX_NAME_MAX + 8];
        int pr = e.name_ok ? sfx_safe_path((const uint16_t *)e.path, e.path_len, safe, SFX_NAME_MAX + 8) : SFX_PATH_INVALID;
        if (pr == SFX_PATH_EMPTY) continue;
        SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)(pr == SFX_PATH_OK ? (const WCHAR *)safe : e.path));
      }
    }
    g_sfx_format.close(state);
    if (rc != SFX_END) status = rc;
  }
  if (status != SFX_OK) {
    DestroyWindow(ui.window);
    note_failure(r, EXIT_DAMAGED,
                 status == SFX_UNSUPPORTED ? L"このプログラムでは展開できない形式のデータが含まれています。"
                                           : L"書庫の部分が壊れています。",
                 NULL);
    return 0;
  }
  r->total = bytes;
  WCHAR size_text[64], line[160];
  format_size(bytes, size_text, 64);
  _snwprintf(line, 160, L"%u 個のファイル、合計 %ls (%ls)", files, size_text, g_sfx_format.kind);
  line[159] = 0;
  SetWindowTextW(summary, line);
  ShowWindow(ui.window, SW_SHOW);
  SetFocus(ui.folder);
  MSG msg;
  while (!ui.done && GetMessageW(&msg, NULL, 0, 0) > 0) {
    if (!IsDialogMessageW(ui.window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DestroyWindow(ui.window);
  if (!ui.accepted) return 0;
  wcsncpy(chosen, ui.chosen, PATH_CAP - 1);
  chosen[PATH_CAP - 1] = 0;
  return 1;
}

/* ---- writing ------------------------------------------------------------------------------------------ */

/* "\\?\" + the full path, so that long paths work and nothing in the name is reinterpreted. */
static int set_destination(run *r, const WCHAR *folder) {
  static WCHAR full[PATH_CAP];
  DWORD n = GetFullPathNameW(folder, PATH_CAP, full, NULL);
  if (n == 0 || n >= PATH_CAP - 16) return 0;
  while (n > 3 && (full[n - 1] == '\\' || full[n - 1] == '/')) full[--n] = 0;
  r->dest_len = 0;
  r->dest[0] = 0;
  if (wcsncmp(full, L"\\\\?\\", 4) == 0) {
    append_text(r->dest, &r->dest_len, PATH_CAP, full);
  } else if (full[0] == '\\' && full[1] == '\\') {
    append_text(r->dest, &r->dest_len, PATH_CAP, L"\\\\?\\UNC\\");
    append_text(r->dest, &r->dest_len, PATH_CAP, full + 2);
  } else {
    append_text(r->dest, &r->dest_len, PATH_CAP, L"\\\\?\\");
    append_text(r->dest, &r->dest_len, PATH_CAP, full);
  }
  if (r->dest_len > 0 && r->dest[r->dest_len - 1] == '\\') r->dest[--r->dest_len] = 0; /* "C:\" */
  r->shown_dest = r->dest + (wcsncmp(r->dest, L"\\\\?\\UNC\\", 8) == 0 ? 6 : 4);
  return 1;
}

/* A folder below the destination that is a real folder (made when missing); a link or a file in the way
 * is refused, so nothing is ever written through a link. path[from..] are the parts to check. */
static int ensure_folders(WCHAR *path, size_t from, size_t to) {
  for (size_t i = from; i <= to; i++) {
    if (i != to && path[i] != '\\') continue;
    WCHAR keep = path[i];
    path[i] = 0;
    DWORD attr = GetFileAttributesW(path);
    if (attr == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryW(path, NULL)) attr = GetFileAttributesW(path);
      else attr = FILE_ATTRIBUTE_DIRECTORY;
    }
    path[i] = keep;
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY) || (attr & FILE_ATTRIBUTE_REPARSE_POINT))
      return 0;
  }
  return 1;
}

/* The destination itself: made with its parents when missing; it has to be a folder. */
static int make_destination(run *r) {
  DWORD attr = GetFileAttributesW(r->dest);
  if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size_t start = wcsncmp(r->dest, L"\\\\?\\UNC\\", 8) == 0 ? 8 : 4;
  /* skip the drive or the share: they are not ours to make */
  const WCHAR *p = r->dest + start;
  if (start == 8) {
    const WCHAR *q = wcschr(p, '\\');
    q = q ? wcschr(q + 1, '\\') : NULL;
    if (!q) return 0;
    start = (size_t)(q - r->dest) + 1;
  } else {
    start += 3;
  }
  for (size_t i = start; i <= r->dest_len; i++) {
    if (i != r->dest_len && r->dest[i] != '\\') continue;
    WCHAR keep = r->dest[i];
    r->dest[i] = 0;
    if (GetFileAttributesW(r->dest) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(r->dest, NULL);
    r->dest[i] = keep;
  }
  attr = GetFileAttributesW(r->dest);
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

typedef struct out_file {
  HANDLE handle;
  run *r;
  const WCHAR *name;
  int failed;
} out_file;

static int write_out(void *ctx, const void *buf, size_t n) {
  out_file *o = (out_file *)ctx;
  const unsigned char *p = (const unsigned char *)buf;
  while (n > 0) {
    DWORD written = 0, want = n > 0x100000 ? 0x100000 : (DWORD)n;
    if (!WriteFile(o->handle, p, want, &written, NULL) || written == 0) {
      o->failed = 1;
      return 1;
    }
    p += written;
    n -= written;
    o->r->done += written;
  }
  show_progress(o->r, NULL, 0);
  return o->r->cancelled;
}

/* 1 to replace, 0 to keep, -1 to stop. */
static int ask_replace(run *r, const WCHAR *shown) {
  if (!r->ask_overwrite) return 0;
  if (r->replace_all) return 1;
  WCHAR text[1400];
  _snwprintf(text, 1400, L"「%ls」は既にあります。\n上書きしますか？\n\n(「キャンセル」で展開を中止します)", shown);
  text[1399] = 0;
  int answer = MessageBoxW(r->progress_window, text, g_title, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
  if (answer == IDYES) return 1;
  if (answer == IDCANCEL) return -1;
  return 0;
}

/* Decodes into a temporary file beside the target, then renames it into place. The target is looked for
 * only when the rename finds it taken: a name that is not there costs a scan of its folder under wine, so
 * each file pays for two such lookups (the temporary name and the final one) and no more. */
static void extract_file(run *r, void *state, const sfx_entry *e, WCHAR *target, size_t name_at, const WCHAR *shown) {
  static WCHAR temp[PATH_CAP];
  if (name_at + 24 >= PATH_CAP) {
    note_failure(r, EXIT_WRITE, L"パスが長すぎます", shown);
    return;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  for (unsigned k = 0; k < 10000 && h == INVALID_HANDLE_VALUE; k++) {
    wmemcpy(temp, target, name_at);
    _snwprintf(temp + name_at, 24, L"~ztsfx%u.tmp", GetCurrentProcessId() * 7u + k);
    temp[PATH_CAP - 1] = 0;
    h = CreateFileW(temp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    note_failure(r, EXIT_WRITE, L"書き込めません", shown);
    return;
  }
  out_file o = {h, r, shown, 0};
  int rc = g_sfx_format.extract(state, write_out, &o);
  if (rc == SFX_OK && e->has_mtime) SetFileTime(h, NULL, NULL, &e->mtime);
  if (!CloseHandle(h) && rc == SFX_OK) rc = SFX_WRITE;
  if (rc != SFX_OK) {
    DeleteFileW(temp);
    if (rc == SFX_WRITE && r->cancelled) return;
    if (rc == SFX_WRITE) note_failure(r, EXIT_WRITE, L"書き込めません (ディスクの空きが足りないかもしれません)", shown);
    else if (rc == SFX_UNSUPPORTED) note_failure(r, EXIT_DAMAGED, L"このプログラムでは展開できない圧縮方法です", shown);
    else note_failure(r, EXIT_DAMAGED, L"データが壊れています (CRC が一致しません)", shown);
    return;
  }
  if (MoveFileExW(temp, target, 0)) {
    r->files_done++;
    return;
  }
  DWORD err = GetLastError();
  DWORD attr = GetFileAttributesW(target);
  int replace = 0;
  if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS && attr == INVALID_FILE_ATTRIBUTES) {
    note_failure(r, EXIT_WRITE, L"書き込めません", shown);
  } else if (attr != INVALID_FILE_ATTRIBUTES &&
             ((attr & FILE_ATTRIBUTE_DIRECTORY) || (attr & FILE_ATTRIBUTE_REPARSE_POINT))) {
    note_failure(r, EXIT_KEPT, L"同じ名前のフォルダかリンクがあるため展開しませんでした", shown);
  } else if ((replace = ask_replace(r, shown)) > 0) {
    if (MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING)) {
      r->files_done++;
      return;
    }
    note_failure(r, EXIT_WRITE, L"上書きできません", shown);
  } else if (replace < 0) {
    r->cancelled = 1;
  } else if (!r->ask_overwrite) {
    note_failure(r, EXIT_KEPT, L"既にあるため上書きしませんでした", shown);
  }
  DeleteFileW(temp);
}

static void unpack(run *r, const sfx_source *source) {
  int status = SFX_OK;
  void *state = g_sfx_format.open(source, &status);
  if (!state) {
    note_failure(r, EXIT_DAMAGED,
                 status == SFX_UNSUPPORTED ? L"このプログラムでは展開できない書庫です" : L"書庫の部分が壊れています",
                 NULL);
    return;
  }
  static sfx_entry e;
  static uint16_t safe[SFX_NAME_MAX + 8];
  static WCHAR target[PATH_CAP], checked[PATH_CAP];
  size_t checked_len = 0;
  int rc;
  while (!r->cancelled && (rc = g_sfx_format.next(state, &e)) == SFX_OK) {
    const WCHAR *shown = e.path;
    if (!e.name_ok) {
      note_failure(r, EXIT_REFUSED, L"名前を読めないため展開しませんでした", NULL);
      continue;
    }
    if (e.is_link) {
      note_failure(r, EXIT_REFUSED, L"リンクは展開しません", shown);
      continue;
    }
    int pr = sfx_safe_path((const uint16_t *)e.path, e.path_len, safe, SFX_NAME_MAX + 8);
    if (pr == SFX_PATH_EMPTY && e.is_folder) continue;
    if (pr != SFX_PATH_OK) {
      note_failure(r, EXIT_REFUSED,
                   pr == SFX_PATH_ESCAPES ? L"展開先の外を指す名前のため展開しませんでした"
                                          : L"Windows で使えない名前のため展開しませんでした",
                   shown);
      continue;
    }
    size_t len = r->dest_len;
    wmemcpy(target, r->dest, len);
    target[len++] = '\\';
    size_t rel_at = len;
    for (size_t i = 0; safe[i]; i++) {
      if (len + 1 >= PATH_CAP) break;
      target[len++] = safe[i];
    }
    target[len] = 0;
    size_t name_at = len;
    while (name_at > rel_at && target[name_at - 1] != '\\') name_at--;
    show_progress(r, shown, 1);
    if (e.is_folder) {
      if (!ensure_folders(target, rel_at, len)) note_failure(r, EXIT_WRITE, L"フォルダを作れません", shown);
      continue;
    }
    /* the folder of the last file was checked already (a lookup costs a scan of the folder under wine) */
    size_t folder_len = name_at > rel_at ? name_at - 1 : 0;
    if (folder_len > 0 && !(folder_len == checked_len && wmemcmp(checked, target, folder_len) == 0)) {
      if (!ensure_folders(target, rel_at, folder_len)) {
        note_failure(r, EXIT_WRITE, L"フォルダを作れないか、途中にリンクがあります", shown);
        checked_len = 0;
        continue;
      }
      wmemcpy(checked, target, folder_len);
      checked_len = folder_len;
    }
    extract_file(r, state, &e, target, name_at, shown);
  }
  g_sfx_format.close(state);
  if (r->cancelled) {
    if (r->exit_code == EXIT_DONE) r->exit_code = EXIT_CANCELLED;
    return;
  }
  if (rc != SFX_END)
    note_failure(r, EXIT_DAMAGED,
                 rc == SFX_UNSUPPORTED ? L"このプログラムでは展開できない形式のデータがあります" : L"書庫の部分が壊れています",
                 NULL);
}

/* ---- the forms ---------------------------------------------------------------------------------------- */

static void report(run *r) {
  WCHAR text[6000];
  if (r->exit_code == EXIT_CANCELLED) {
    _snwprintf(text, 6000, L"展開を中止しました。\n%u 個のファイルを展開済みです。\n\n展開先: %ls", r->files_done, r->shown_dest);
  } else if (r->failures == 0) {
    _snwprintf(text, 6000, L"展開しました。\n%u 個のファイル\n\n展開先: %ls", r->files_done, r->shown_dest);
  } else {
    _snwprintf(text, 6000, L"%u 個のファイルを展開しましたが、%u 件の問題がありました。\n\n%ls%ls\n展開先: %ls", r->files_done,
               r->failures, r->failure_text, r->failures > MAX_FAILURES_SHOWN ? L"...\n" : L"", r->shown_dest);
  }
  text[5999] = 0;
  MessageBoxW(NULL, text, g_title, r->failures ? MB_ICONERROR : MB_ICONINFORMATION);
}

/* The program's path, its folder (without the last '\') and its name without ".exe". */
static void split_self(const WCHAR *self, WCHAR *folder, WCHAR *stem) {
  const WCHAR *slash = wcsrchr(self, '\\');
  size_t at = slash ? (size_t)(slash - self) : 0;
  wmemcpy(folder, self, at);
  folder[at] = 0;
  wcsncpy(stem, slash ? slash + 1 : self, MAX_PATH - 1);
  stem[MAX_PATH - 1] = 0;
  WCHAR *dot = wcsrchr(stem, '.');
  if (dot && dot != stem) *dot = 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command, int show) {
  (void)instance;
  (void)previous;
  (void)command;
  (void)show;
  static run r;
  static WCHAR self[PATH_CAP], folder[PATH_CAP], stem[MAX_PATH], chosen[PATH_CAP];
  int argc = 0;
  LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  r.unattended = argc >= 2 && argv && (_wcsicmp(argv[1], L"/auto") == 0 || _wcsicmp(argv[1], L"-auto") == 0);
  if (r.unattended && argc != 3) {
    write_stderr(L"使い方: NAME.exe /auto 展開先フォルダ");
    return EXIT_USAGE;
  }
  DWORD n = GetModuleFileNameW(NULL, self, PATH_CAP);
  if (n == 0 || n >= PATH_CAP) return EXIT_DAMAGED;
  split_self(self, folder, stem);
  _snwprintf(g_title, 512, L"%ls - 自己解凍", stem);
  g_title[511] = 0;

  HANDLE file = CreateFileW(self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  sfx_source source;
  int found = file != INVALID_HANDLE_VALUE && find_archive(file, &source);

  if (!r.unattended) {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    NONCLIENTMETRICSW metrics = {0};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
      g_font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (!g_font) g_font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
  }
  if (!found) {
    if (r.unattended) write_stderr(L"書庫の部分が見つかりません");
    else MessageBoxW(NULL, L"このプログラムには展開する書庫がありません。", g_title, MB_ICONERROR);
    return EXIT_DAMAGED;
  }

  if (r.unattended) {
    if (!set_destination(&r, argv[2]) || !make_destination(&r)) {
      write_stderr(L"展開先のフォルダを作れません");
      return EXIT_WRITE;
    }
    unpack(&r, &source);
    return r.exit_code;
  }

  if (g_config.form == 1) {
    /* the folder form: a new folder named after the program, beside it */
    static WCHAR candidate[PATH_CAP];
    int made = 0;
    for (unsigned k = 1; k < 1000 && !made; k++) {
      if (k == 1) _snwprintf(candidate, PATH_CAP, L"%ls\\%ls", folder, stem);
      else _snwprintf(candidate, PATH_CAP, L"%ls\\%ls (%u)", folder, stem, k);
      candidate[PATH_CAP - 1] = 0;
      if (!set_destination(&r, candidate)) break;
      if (GetFileAttributesW(r.dest) != INVALID_FILE_ATTRIBUTES) continue;
      made = CreateDirectoryW(r.dest, NULL) != 0;
      if (!made && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (!made) {
      MessageBoxW(NULL, L"展開先のフォルダを作れません。", g_title, MB_ICONERROR);
      return EXIT_WRITE;
    }
    /* the total for the progress bar */
    int status;
    void *state = g_sfx_format.open(&source, &status);
    if (state) {
      static sfx_entry e;
      while (g_sfx_format.next(state, &e) == SFX_OK)
        if (!e.is_folder) r.total += e.size;
      g_sfx_format.close(state);
    }
  } else {
    r.ask_overwrite = 1;
    if (!ask_folder(&source, folder, chosen, &r)) {
      if (r.failures) MessageBoxW(NULL, r.failure_text, g_title, MB_ICONERROR);
      return r.exit_code != EXIT_DONE ? r.exit_code : EXIT_CANCELLED;
    }
    if (!set_destination(&r, chosen) || !make_destination(&r)) {
      MessageBoxW(NULL, L"展開先のフォルダを作れません。", g_title, MB_ICONERROR);
      return EXIT_WRITE;
    }
  }
  open_progress(&r);
  unpack(&r, &source);
  show_progress(&r, NULL, 1);
  DestroyWindow(r.progress_window);
  r.progress_window = NULL;
  report(&r);
  return r.exit_code;
}
