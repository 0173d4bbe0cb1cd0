// The search page: F9 (or a search button of the advanced frame's top bar
// or the KY mode page) opens it over the screen shown. The user types an
// English term; every editable question (one-of, checkbox, numeric,
// string) of the board's setup form set whose English prompt holds the
// term, ignoring case, is listed as an engine row in the current language,
// editable in place. F4 on a result goes to the question's own page in
// the advanced frame with its row focused. Escape or Exit close the page
// and show the screen it was opened over again, its rows brought up to
// date with what was edited.
//
// The page is rebuilt on every opening and kept until the next one (or
// the end of the setup pages); the term and the results live while it is
// open. Everything here belongs to the GUI's single thread.
#pragma once

#include "engine/forms/setup_tables.h"
#include "gui/setup/tables/ui_node.h"
#include "uefi/uefi.h"

namespace gui {

// The search text: 31 characters and the terminating NUL. The field
// takes no more than that.
inline constexpr UINTN kSearchTextCapacity = 32;
// Results the first allocation has room for; the array grows past it.
inline constexpr UINT32 kSearchResultRoom = 512;

// One question found, named as a favourite is: its two keys and the form
// of its page.
struct SearchResult {
  UINT16 PositionKey;
  UINT16 SecondKey;
  UINT16 FormId;
};
static_assert(sizeof(SearchResult) == 6, "search result");

// The questions found by the last search, in page and control order.
struct SearchResultList {
  SearchResult* Entries;
  UINT32 Count;
  UINT32 Room;
};
// Appends one result, growing the array (twice its room, kSearchResultRoom
// at first) when it is full; false when memory runs out (the list keeps
// what it held).
bool AppendSearchResult(SearchResultList* list, const SearchResult& result);
void FreeSearchResults(SearchResultList* list);

// Forms whose questions are never searched.
bool IsSearchExcludedForm(UINT16 formId);
// A term is searched when it has two characters or more, or is one digit.
bool SearchTermAccepted(const CHAR16* term);
// Folds a-z to upper case in place (nothing else changes).
void FoldSearchText(CHAR16* text);
// The prompt, folded, holds the folded term as a contiguous run.
bool PromptHoldsTerm(const CHAR16* prompt, const CHAR16* foldedTerm);

// Node ids of the page's table (resources/screens/search_page.screen).
inline constexpr UINT32 kSearchRootId = 100;
inline constexpr UINT32 kSearchHeaderId = 103;
inline constexpr UINT32 kSearchFieldId = 105;
inline constexpr UINT32 kSearchOkId = 106;
inline constexpr UINT32 kSearchExitId = 107;
inline constexpr UINT32 kSearchResultAreaId = 110;
inline constexpr UINT32 kSearchResultListId = 111;
inline constexpr UINT32 kSetSearchResultList = 23;

// Command codes of the page's nodes.
inline constexpr UINT32 kCommandSearchRoot = 0x1004D;
inline constexpr UINT32 kCommandSearchArea = 0x1004C;
inline constexpr UINT32 kCommandSearchLabel = 0x10030;
inline constexpr UINT32 kCommandSearchButton = 0x10015;

// The page's root while it exists (null before the first opening).
extern UiNode* SearchPageRoot;
// The results of the last search (empty while none ran).
extern SearchResultList SearchResults;

// Opens the page: only over the advanced frame or the KY mode page, and
// not while a dialog runs.
void OpenSearchPage();
// Runs the search for the current term (folded in place): the results
// replace the previous ones; an allocation failure keeps those found.
void RunSearch();
// The result list's rows rebuilt from the results (their widgets made
// when the page is on screen).
void ShowSearchResults();
// Shows the screen the page was opened over again (its focus and page
// node as they were; the rows refreshed).
void CloseSearch();
// Leaves the page for the question of a result row (a row frame of the
// result list): its page shown in the advanced frame under its tab, the
// row focused and scrolled into view. False when the row names no
// question that is still there (nothing changes then).
bool OpenSearchResultAtItsPlace(const UiNode* row);

// While the setup pages run: F9 and the search buttons open the page.
void AttachSearchPage();
// At the end of the setup pages: the page and its state freed.
void ReleaseSearchPage();

}  // namespace gui
