// The shared kit of the archiver libraries. Every library is a thin adapter built from these pieces:
//
//   command_text.h  ParseCommandText("-x \"a.zip\" \"out/\"") -> command word, switches, paths; "@file"
//                   response files (LF or CR LF) expanded in place; an unbalanced quote is an error.
//   busy.h          BusyFlag + BusyGuard: <Name>GetRunning answers -1 while a guard is alive; a second
//                   (re-entrant) guard is refused.
//   status.h        Status (Ok < Warning < Skipped < Failed < Fatal; the worst wins), the result codes,
//                   Outcome (worst status + its code + a message log for the output buffer).
//   member_names.h  DecodeMemberName(raw bytes) -> UTF-8: valid UTF-8 kept, else CP932, else %XX escapes;
//                   DOS backslashes become '/' after the conversion (0x5C is a CP932 trail byte).
//   safe_output.h   OutputFolder: member name -> path strictly inside the folder ('..', absolute paths,
//                   drive letters, NULs refused), folders created without following links, files written
//                   to a temporary name beside the final one and renamed only when whole, links checked,
//                   devices and FIFOs refused, times and ordinary permissions set.
//   interaction.h   Interaction: the overwrite question ("上書きしますか？") and the progress window, owned by
//                   the caller's window; without a QApplication it is silent and never overwrites; test
//                   programs script it through ZtKitSetTestInteraction.
//   library_entry.h RunExtractCommand / RunCheck: the frame of every command and check function.
//   locale_scope.h  LocaleScope: a C.UTF-8 thread locale for the duration of a call.
//   unique_fd.h     UniqueFd: one owner per file descriptor.
//
//   member_writer.h MemberWriter: a decoder's bytes into a MemberFile with progress and cancel;
//                   DataEnd, how a member's data ended; SettleMember / FinishMember: commit, or note the
//                   cancel / write error that stops the call; ExtractMember: one member start to end.
//
//   pack_items.h    the packing side: the response file's items (ReadResponseLines, ParsePackItems), the walk
//                   of the tree below them (WalkPackItems: stable order, folders and links as entries, never
//                   through a link), PackFile: one file read as the walk saw it.
//   pack_output.h   NewArchiveFile: a temporary file beside the archive, named only when whole, never over
//                   an existing file; PackProgress: the progress window and its cancel.
//   pack_command.h  RunPackCommand: the frame of "<switches> Q(archive) Q("@" + response file)".
//
// libarchive_driver.h (target zt_kit_libarchive) drives extraction and checks through libarchive with the
// pieces above; libraries with their own codecs use OutputFolder and MemberWriter directly.
#pragma once

#include "libraries/kit/busy.h"
#include "libraries/kit/command_text.h"
#include "libraries/kit/interaction.h"
#include "libraries/kit/library_entry.h"
#include "libraries/kit/locale_scope.h"
#include "libraries/kit/member_names.h"
#include "libraries/kit/member_writer.h"
#include "libraries/kit/pack_command.h"
#include "libraries/kit/pack_items.h"
#include "libraries/kit/pack_output.h"
#include "libraries/kit/safe_output.h"
#include "libraries/kit/status.h"
