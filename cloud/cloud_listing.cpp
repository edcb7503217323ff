// The public and own profile lists: one request per category, rows in the answer's order, and a
// copy of every entry in the profile cache of "LoginCloud.ini", from which the sort menu rebuilds a
// list without asking the server.
#include <json/reader.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cloud/cloud_share_list_item.h"
#include "device_io/json_access.h"
#include "cloud/cloud_wnd.h"
#include "cloud/login_file.h"
#include "platform/log/log.h"
#include "platform/win/settings.h"
#include "platform/win/sync.h"

namespace {

// Texts from the server are shown and cached as single lines.
std::string SafeText(const Json::Value& v) {
    // Anything but a string, a missing member included, becomes an empty text.
    if (!v.isString()) return {};
    std::string s = JsonAsString(v);
    // "a\nb" becomes "a b". Without the cast, the bytes of UTF-8 letters would be negative where
    // char is signed, would count as below 0x20 and would be blanked out.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return s;
}

// Integers that fit an int pass unchanged. Larger ones are held at the nearest limit, so
// 3000000000 becomes INT32_MAX. Texts, null and fractions such as 2.5 give 0.
int SafeInt(const Json::Value& v) {
    if (v.isInt()) return JsonAsInt(v);
    if (!v.isInt64() && !v.isUInt64()) return 0;
    return JsonAsDouble(v) > 0 ? INT32_MAX : INT32_MIN;
}

// The id names an INI section and a request path: only a decimal of at most 18 digits is taken.
bool IdText(const Json::Value& v, std::string& out) {
    // A negative number is neither an unsigned integer nor a string and is turned down. The output
    // may already be written when the result is false, so a caller must drop it then, as
    // ParseProfileEntries does with the whole entry.
    if (v.isUInt64()) out = JsonAsString(v);
    else if (v.isString()) out = JsonAsString(v);
    else return false;
    if (out.empty() || out.size() > 18) return false;
    return std::all_of(out.begin(), out.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Appends to entries and does not clear them, so that FetchList can gather several categories in
// one vector. False means null or text that is not JSON. JSON without a "data" array is a valid
// answer with no profiles: it returns true and adds nothing.
bool ParseProfileEntries(const char* answer, std::size_t length, std::vector<CloudProfileEntry>& entries) {
    Json::Value doc;
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!answer || !reader->parse(answer, answer + length, &doc, &errors)) return false;
    if (!doc.isObject() || !doc["data"].isArray()) return true;
    const Json::Value& data = doc["data"];
    entries.reserve(entries.size() + data.size());
    for (const Json::Value& e : data) {
        if (!e.isObject()) continue;
        CloudProfileEntry p;
        // An entry without a usable id is left out and the others are still taken. The remaining
        // members may be missing, which gives empty texts and zeros.
        if (!IdText(e["id"], p.id)) continue;
        p.name = SafeText(e["name"]);
        p.path = SafeText(e["path"]);
        p.originalName = SafeText(e["original_name"]);
        p.updatedAt = SafeText(e["updated_at"]);
        p.categoryId = SafeInt(e["category_id"]);
        p.score = SafeInt(e["score"]);
        entries.push_back(std::move(p));
    }
    return true;
}

namespace {

// Builds the path only, as the host is passed to the client separately: own profiles of category 3
// give "/api/user/profiles?category_id=3". The longer, public form takes 61 characters plus at
// most 11 for the number, which fits in the 128 bytes.
std::string ListPath(bool personal, int category) {
    char path[128];
    if (personal) std::snprintf(path, sizeof path, "%s/api/user/profiles?category_id=%d", "", category);
    else std::snprintf(path, sizeof path, "%s/api/profiles?include=user.country,user.language&category_id=%d", "", category);
    return path;
}

}  // namespace

void CCloudWnd::LoadProfiles(const char* path, bool personal, CloudProfileCacheBatch* batch) {
    std::unique_ptr<char[]> answer(new char[kListAnswerLimit]);
    // The array starts uninitialised; this makes it an empty text if the request writes nothing.
    answer[0] = '\0';
    int n = restClient.Get(Host(), g_cloudToken.Get(), "", answer.get(), kListAnswerLimit, path, "GET");
    // A failed request is passed on as length 0, which ParseProfileList ignores.
    ParseProfileList(answer.get(), n > 0 ? static_cast<std::size_t>(n) : 0, personal, batch);
}

// Returns the answer unparsed. A failed request and an empty answer look the same to the caller:
// both are an empty string.
std::string CCloudWnd::FetchProfileList(bool personal, int category) {
    std::unique_ptr<char[]> answer(new char[kListAnswerLimit]);
    int n = restClient.Get(Host(), g_cloudToken.Get(), "", answer.get(), kListAnswerLimit, ListPath(personal, category), "GET");
    return n > 0 ? std::string(answer.get(), static_cast<std::size_t>(n)) : std::string();
}

void CCloudWnd::LoadPublicProfiles(int category, CloudProfileCacheBatch* batch) {
    LoadProfiles(ListPath(false, category).c_str(), false, batch);
}

void CCloudWnd::LoadPersonalProfiles(int category, CloudProfileCacheBatch* batch) {
    LoadProfiles(ListPath(true, category).c_str(), true, batch);
}

// Shows the rows at once in either case; the batch decides only about the cache. Without a batch
// the entries are written to the cache here. With one they are collected in it, and writing them
// is left to whoever holds the batch. An answer that is empty, unreadable or without profiles
// leaves list and cache alone.
void CCloudWnd::ParseProfileList(const char* answer, std::size_t length, bool personal, CloudProfileCacheBatch* batch) {
    std::vector<CloudProfileEntry> entries;
    if (length == 0 || !ParseProfileEntries(answer, length, entries) || entries.empty()) return;
    std::string accountId;
    if (batch) {
        // The account id is read from the login file once per batch and reused for its later
        // categories.
        if (!batch->accountRead) batch->accountId = ReadLoginValue("ID", "0", 260);
        batch->accountRead = true;
        accountId = batch->accountId;
        // The batch takes copies because the entries themselves are moved away into the rows
        // below.
        batch->entries.insert(batch->entries.end(), entries.begin(), entries.end());
    } else {
        accountId = ReadLoginValue("ID", "0", 260);
        WriteProfileCache(entries, accountId);
    }
    PostProfileRows(personal ? kPersonalListName : kPublicListName, std::move(entries), accountId);
}

void CCloudWnd::PostProfileRows(const char* list, std::vector<CloudProfileEntry> entries, const std::string& accountId) {
    // Rows go in small groups, so the window answers between them.
    const unsigned generation = ListGeneration(list);
    // With 7 entries and groups of 3, the slices would be 0 to 2, 3 to 5 and 6 alone; std::min
    // cuts the last one short.
    for (std::size_t at = 0; at < entries.size(); at += kRowsPerTask) {
        std::vector<CloudProfileEntry> part(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(at)),
                                            std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(
                                                                        std::min(entries.size(), at + kRowsPerTask))));
        RunOnUi([this, list, generation, part = std::move(part), accountId] {
            if (generation == ListGeneration(list)) AppendProfileRows(list, part, accountId);
        });
    }
}

std::atomic<unsigned>& CCloudWnd::ListGeneration(const char* listName) {
    // This compares the pointers and not the texts. Callers must pass kPersonalListName or
    // kPublicListName themselves; an equal text at another address would be taken for the public
    // list.
    return m_listGeneration[listName == kPersonalListName ? 1 : 0];
}

// The first call reads the row's skin file, and later calls build from what the builder already
// holds. The caller owns the returned row until it is added to a list.
CCloudShareListItemUI* CCloudWnd::BuildRow() {
    CControlUI* built = m_rowBuilderLoaded ? m_rowBuilder.Create(this, &m_pm)
                                           : m_rowBuilder.Create(kRowSkinFile, nullptr, this, &m_pm);
    // The flag is set only by a build that worked, so after a failure the next call tries the file
    // again.
    m_rowBuilderLoaded = m_rowBuilderLoaded || built;
    auto* row = dynamic_cast<CCloudShareListItemUI*>(built);
    // A control of another type is of no use as a row. It is deleted here and the caller gets
    // null.
    if (!row) delete built;
    return row;
}

// Runs on the UI thread, as the task queued by PostProfileRows. If the list control is not there,
// the rows are dropped.
void CCloudWnd::AppendProfileRows(const char* listName, const std::vector<CloudProfileEntry>& entries,
                                  const std::string& accountId) {
    auto* list = static_cast<CListUI*>(Find(listName));
    if (!list) return;
    for (const CloudProfileEntry& e : entries) {
        CCloudShareListItemUI* row = BuildRow();
        if (!row) return;
        row->SetFixedHeight(80);
        row->SetShareIdVisible(true);
        row->SetShareId(e.id.c_str());
        row->SetGrade(e.score);
        row->SetShareLanguage("tw");
        row->SetProfileName(e.name.c_str());
        row->SetUrl(e.path.c_str());
        row->SetFileName(e.originalName.c_str());
        row->SetShareName(accountId.c_str());
        row->SetShareTime(e.updatedAt.c_str());
        row->SetCategory(e.categoryId);
        CDuiString tag;
        // The count is taken before Add, so the number in the tag is the row's own index, starting
        // at 0.
        tag.Format("%s_%d", listName, list->GetCount());
        row->SetRowTag(tag);
        list->Add(row);
    }
}

void CCloudWnd::EmptyList(const char* listName) {
    // Raised at once on the calling thread, not in the task, so row groups already queued are out
    // of date before the list is cleared. Rows posted after this call read the new number and are
    // queued behind the clearing.
    const unsigned generation = ++ListGeneration(listName);
    RunOnUi([this, listName, generation] {
        if (generation != ListGeneration(listName)) return;  // a later emptying follows
        if (auto* list = static_cast<CListUI*>(Find(listName))) list->RemoveAll();
    });
}

// Asks for the categories one after another and gives up at the first that fails. Entries of the
// earlier categories may then be in the result, so they count only when complete is set.
CCloudWnd::ListFetch CCloudWnd::FetchList(bool personal, const std::vector<int>& categories) {
    ListFetch fetch;
    std::unique_ptr<char[]> answer(new char[kListAnswerLimit]);
    for (int category : categories) {
        // A stop leaves complete unset, like a failure. ReloadCloudList tests the stop event again
        // before it reports, so closing down shows no error.
        if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return fetch;
        answer[0] = '\0';
        const int n = restClient.Get(Host(), g_cloudToken.Get(), "", answer.get(), kListAnswerLimit,
                                     ListPath(personal, category), "GET");
        // A list answer is JSON; an empty one is no answer at all.
        if (n <= 0 || !ParseProfileEntries(answer.get(), static_cast<std::size_t>(n), fetch.entries)) {
            fetch.status = CRestClient::LastStatus();
            fetch.refusal = CRestClient::LastRefusal();
            return fetch;
        }
    }
    fetch.complete = true;
    return fetch;
}

// Fetches everything before it touches what is shown, so a failed reload leaves the old rows in
// place and only reports the reason.
bool CCloudWnd::ReloadCloudList(const char* listName, const std::vector<int>& categories) {
    const bool personal = listName == kPersonalListName;
    // The ticket is drawn before the fetch, so the reload that began later wins, whichever answer
    // arrives first.
    const unsigned ticket = ++m_reloadTicket[personal ? 1 : 0];
    ListFetch fetch = FetchList(personal, categories);
    if (WaitForSingleObject(GetCurrentThreadStopEvent(), 0) == WAIT_OBJECT_0) return false;
    if (!fetch.complete) {
        PYR_LOG_WARNING("cloud: %s is not listed again (status %d)", listName, fetch.status);
        ShowFailure("cloud_list_failed_text", "", fetch.status, fetch.refusal);
        return false;
    }
    const std::string accountId = ReadLoginValue("ID", "0", 260);
    {
        // Two reloads of a list (the start's and a login's) never show both: the later one's rows stay.
        std::lock_guard lock(m_reloadLock);
        unsigned& shown = m_shownTicket[personal ? 1 : 0];
        // Say the start's reload holds ticket 1 and the login's holds 2. If the login's finishes
        // first, shown is 2, and the other one leaves here without touching the list. That still
        // counts as success, since newer rows are up.
        if (ticket < shown) return true;
        shown = ticket;
        // Emptying comes first because it raises the generation that PostProfileRows reads. Both
        // stay under the lock, so another reload cannot get in between them.
        EmptyList(listName);
        PostProfileRows(listName, fetch.entries, accountId);
    }
    // The entries are still complete here, because PostProfileRows was given a copy.
    WriteProfileCache(fetch.entries, accountId);
    return true;
}

void CCloudWnd::ShowFailure(const char* whatId, const std::string& names, int status, const std::string& refusal) {
    const std::string what = whatId;
    // Everything is captured by value, since the caller may be finished when the task runs. The
    // texts are looked up and the label is set on the UI thread.
    RunOnUi([this, what, names, status, refusal] {
        CResourceManager* texts = CResourceManager::GetInstance();
        // Status 0 and 404 have texts of their own, which go before the server's refusal.
        // Otherwise the refusal is shown, and without one the general text with the number, such
        // as 500, at its end.
        std::string reason = status == 0     ? texts->GetText("cloud_reason_unreachable").GetData()
                             : status == 404 ? texts->GetText("cloud_reason_missing").GetData()
                             : !refusal.empty() ? refusal
                                                : texts->GetText("cloud_reason_status").GetData() + std::to_string(status);
        std::string text = texts->GetText(what.c_str()).GetData();
        // Without names the reason follows the text directly; with the name "A" it reads "A
        // (reason)".
        text += names.empty() ? reason : names + " (" + reason + ")";
        if (CControlUI* label = Find("down_time")) {
            label->SetText(text.c_str());
            label->SetToolTip(text.c_str());
            label->SetVisible(true);
        }
    });
}

DWORD CCloudWnd::StartupThread(WorkerThreadRecord* record) {
    CCloudWnd* self = Owner(record);
    // The renewal comes first because the requests below use the token it sets. Between the steps
    // the stop event is tested with a wait of 1 ms, so a closing window waits for the current step
    // at most and not for the rest.
    self->RefreshLoginToken();
    if (WaitForSingleObject(record->stopEvent, 1) == WAIT_OBJECT_0) return 0;
    self->ReloadCloudList(kPublicListName);
    // Without a token there are no own profiles to ask for.
    if (WaitForSingleObject(record->stopEvent, 1) == WAIT_OBJECT_0) return 0;
    if (!g_cloudToken.Get().empty()) self->ReloadCloudList(kPersonalListName);
    if (WaitForSingleObject(record->stopEvent, 1) == WAIT_OBJECT_0) return 0;
    self->SyncPersonalProfiles();
    self->RunOnUi([self] { self->m_pm.Invalidate(); });
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sort menu.

void CCloudWnd::OpenSortMenu() {
    POINT pt{};
    ::GetCursorPos(&pt);
    sortMenu = std::make_unique<CMenuWnd>();
    sortMenu->Init(nullptr, kSortMenuFile, pt, &m_pm, nullptr, eMenuAlignment_Left | eMenuAlignment_Top);
}

namespace {

// The displayed time without "-", ":" and spaces, read as a number from its start.
double TimeKey(const CDuiString& text) {
    // "2001-02-03 04:05:06" becomes 20010203040506. With the year first, a later time is a larger
    // number, and 14 digits fit a double exactly. Reading ends at the first character that cannot
    // belong to a number, and an empty text gives 0.
    std::string digits;
    for (const char* p = text.GetData(); *p; ++p)
        if (*p != '-' && *p != ':' && *p != ' ') digits += *p;
    return std::strtod(digits.c_str(), nullptr);
}

}  // namespace

// Sorts what the list shows at the moment and rebuilds it from the cache. Names other than the
// four ranking items are ignored.
void CCloudWnd::SortCloudList(const CDuiString& itemName) {
    const std::string item = itemName.GetData();
    if (item != "ranking_1" && item != "ranking_2" && item != "ranking_3" && item != "ranking_4") return;
    const char* listName = g_cloudSortTarget == 1 ? kPersonalListName : kPublicListName;
    auto* list = static_cast<CListUI*>(Find(listName));
    if (!list) return;
    const bool byGrade = item == "ranking_1" || item == "ranking_2";
    struct Key {
        double key;
        std::string id;
    };
    // Only key and id are kept, because the rows themselves are gone after RemoveAll; the id is
    // enough to find the rest in the cache.
    std::vector<Key> keys;
    keys.reserve(static_cast<std::size_t>(list->GetCount()));
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* row = dynamic_cast<CCloudShareListItemUI*>(list->GetItemAt(i));
        if (!row) continue;
        keys.push_back({byGrade ? static_cast<double>(row->GetGrade()) : TimeKey(row->GetShareTime()),
                        row->GetShareIdText().GetData()});
    }
    // Equal keys keep their order; grades go up, times down, then two of the four read backwards.
    if (byGrade) std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
    else std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.key > b.key; });
    // ranking_1 puts the highest grade first, ranking_2 the lowest, ranking_3 the newest and
    // ranking_4 the oldest. Reversing turns equal keys round as well: A5, B5, C3 gives C, A, B for
    // ranking_2 and B, A, C for ranking_1.
    if (item == "ranking_1" || item == "ranking_4") std::reverse(keys.begin(), keys.end());

    list->RemoveAll();
    PrivateProfile cache;
    // Loaded once for all rows, so they are all built from the same state of the file.
    cache.Load(GetLoginIniPath());
    // The id is the section name. A missing key reads as "0", so a profile that is not in the
    // cache gets 0 as its grade and "0" as its name. Longer values are cut at 2600 bytes.
    auto value = [&](const std::string& id, const char* key) { return cache.Get(id, key, "0").substr(0, 2600); };
    for (const Key& k : keys) {
        CCloudShareListItemUI* row = BuildRow();
        if (!row) return;
        row->SetFixedHeight(80);
        row->SetShareIdVisible(true);
        row->SetShareId(k.id.c_str());
        row->SetGrade(std::atoi(value(k.id, "GRADE").c_str()));
        row->SetShareLanguage("tw");
        row->SetProfileName(value(k.id, "NAME").c_str());
        row->SetUrl(value(k.id, "URL").c_str());
        row->SetFileName(value(k.id, "ORGIN").c_str());
        row->SetShareName(value(k.id, "INAME").c_str());
        row->SetShareTime(value(k.id, "TIME").c_str());
        row->SetCategory(std::atoi(value(k.id, "FILE").c_str()));
        CDuiString tag;
        // Tags are numbered anew in the sorted order, so a row's tag again matches its place in
        // the list.
        tag.Format("%s_%d", listName, list->GetCount());
        row->SetRowTag(tag);
        list->Add(row);
    }
}
