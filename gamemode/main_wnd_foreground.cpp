// The game mode follows the program in front: the watcher thread (worker slot 12) puts each new program
// into a one-slot mailbox and wakes the UI thread, which matches it against the bar games' linked
// programs and switches there, so a switch never overlaps the UI thread's own changes of the bar.
#include <string>
#include <utility>
#include <vector>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "device_io/main_messages.h"
#include "gamemode/game_mode_info.h"
#include "platform/win/foreground_program.h"
#include "platform/win/time.h"

namespace {

bool SamePath(const std::string& a, const std::string& b) { return StrEqNoCase(a.c_str(), b.c_str()); }

// The linked programs of the bar games in bar order, each with its bar index, read from the list the bar
// was built from.
std::vector<std::pair<std::string, int>> BarGameAppPaths(const Json::Value& list, int barGameCount) {
    std::vector<std::pair<std::string, int>> paths;
    const Json::Value& games = GameModeEntries(list);
    for (int i = 0; i < barGameCount && i < static_cast<int>(games.size()); ++i) {
        const GameModeInfo info = ReadGameModeInfo(games[static_cast<Json::ArrayIndex>(i)]);
        if (!info.appPath.empty()) paths.emplace_back(info.appPath, i);
    }
    return paths;
}

}  // namespace

DWORD CMainWnd::ForegroundWatchThread(WorkerThreadRecord* record) {
    auto* wnd = static_cast<CMainWnd*>(record->owner);
    return static_cast<DWORD>(foreground::WatchForegroundProgram(GetEventFd(record->stopEvent), nullptr, [wnd](const std::string& path) {
        // Only the first program of a waiting slot wakes the window; later ones replace it.
        if (wnd->foregroundMailbox.Put(path)) ::PostMessage(wnd->m_hWnd, UWM_FOREGROUND_PROGRAM_MSG, 0, 0);
    }));
}

void CMainWnd::OnForegroundProgram(WPARAM recheck) {
    if (recheck) {
        if (!foregroundProgram.empty()) AutoSwitchGameMode(foregroundProgram);
        return;
    }
    if (!foregroundMailbox.Take(&foregroundProgram)) return;
    const DWORD wait = foregroundPacer.Wait(GetTickCount());
    if (wait == 0) {
        ::KillTimer(m_hWnd, TIMER_FOREGROUND_PASS);
        RunForegroundPass();
    } else {
        ::SetTimer(m_hWnd, TIMER_FOREGROUND_PASS, wait, nullptr);  // a later program in front replaces this one
    }
}

void CMainWnd::RunForegroundPass() {
    if (foregroundProgram.empty()) return;
    foregroundPacer.Passed(GetTickCount(), AutoSwitchGameMode(foregroundProgram));
}

// Focus events alone miss a game that is already in front when it becomes switchable. Posted, so that
// the caller's own changes (a rebuilt bar's previousIndex) are done first; not a focus pass, so the
// pacing of the next change of program stays as it was.
void CMainWnd::RecheckForegroundProgram() {
    if (!foregroundProgram.empty() && m_hWnd) ::PostMessage(m_hWnd, UWM_FOREGROUND_PROGRAM_MSG, 1, 0);
}

bool CMainWnd::AutoSwitchGameMode(const std::string& path) {
    if (!HasSoftwareGmDevice() || IsSpecialGameModeLocked()) return false;
    GameModeState& g = gameModeState;
    const auto paths = BarGameAppPaths(gameModeList, g.barGameCount);
    int found = -1;
    for (const auto& [appPath, index] : paths)
        if (SamePath(appPath, path)) {
            found = index;
            break;
        }
    if (found >= 0) {
        for (const auto& [appPath, index] : paths)
            if (index == g.activeIndex) {
                if (SamePath(appPath, path)) return true;  // the active game already belongs to this program
                break;
            }
        g.previousIndex = g.activeIndex;
        g.activeIndex = g.shownIndex = found;
    } else {
        if (g.activeIndex == g.previousIndex) return false;
        g.activeIndex = g.shownIndex = g.previousIndex;
    }
    SelectGameModeButton(g.activeIndex);
    ReloadGameModePagesAll();
    SendGameModeIndexToDevices(g.activeIndex);
    return found >= 0;
}
