/*
 * Keeps a scroll bar's position within its range and in step with its partner's text and a linked
 * int. User requests, range changes and screen updates end in setSel, which moves the bar and
 * writes the number into the partner. The linked variable is written only by updateObject, so
 * until then isModified can tell the two apart.
 */
#include "ksScrollBar.h"

#include <cstdio>

namespace {

// The page step that suits a span: a few steps across a short range, ten
// across a long one. The span is taken in 64 bits so that no range
// overflows it.
int stepForSpan(long long span) {
    // For example 0..9 gives 2, 0..30 gives 5 and 0..100 gives 10.
    if (span <= 9) return 2;
    if (span <= 39) return 5;
    return static_cast<int>(span / 10);
}

int clamp(long long value, int low, int high) {
    if (value < low) return low;
    if (value > high) return high;
    return static_cast<int>(value);
}

}  // namespace

ksScrollBar::ksScrollBar(ksWin* parentObject, int childId, long styleBits)
    : ksControl(parentObject, "Scrollbar", childId, styleBits),
      bar(SB_CTL),
      position(0),
      minimum(0),
      maximum(0),
      step(0) {
    joinPartner();
}

ksScrollBar::~ksScrollBar() {}

bool ksScrollBar::create() {
    bool made = ksWin::create("");
    // The constructor made these settings before there was a window, so they are repeated for the
    // new one. A range or position set before create is lost here.
    joinPartner();
    return made;
}

void ksScrollBar::joinPartner() {
    // The range has to come first, because setSel refuses 50 while the range is still 0..0.
    setRangeAll(0, 100, -1, -1, SIF_RANGE, true);
    setSel(50, true);
    step = 10;
    ksControl::joinPartner();
}

bool ksScrollBar::setSel(int newPosition, bool redraw) {
    if (newPosition < minimum || newPosition > maximum) return false;
    position = newPosition;
    SetScrollPos(hwnd, bar, position, redraw);
    if (partner) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", position);
        partner->setText(text);
    }
    return true;
}

bool ksScrollBar::setRangeAll(int newMinimum, int newMaximum, int newPosition, int page, unsigned mask,
                              bool redraw) {
    if (mask & SIF_RANGE) {
        if (newMinimum > newMaximum) return false;
        minimum = newMinimum;
        maximum = newMaximum;
        // A range change replaces the step, so a step of one's own must be set afterwards.
        step = stepForSpan(static_cast<long long>(maximum) - minimum);
    }
    if (mask & SIF_POS) position = newPosition;
    // Done even without SIF_POS: position 50 in a new range 0..20 becomes 20, and setSel below
    // cannot refuse it.
    position = clamp(position, minimum, maximum);

    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.nMin = minimum;
    info.nMax = maximum;
    // A page of -1 turns into a huge number here, but it is read only when mask holds SIF_PAGE.
    info.nPage = static_cast<UINT>(page);
    info.nPos = position;
    SetScrollInfo(hwnd, bar, &info, redraw);
    setSel(position, redraw);
    return true;
}

void ksScrollBar::linkObject(int* variable, int* range) {
    // The pointer is kept for later updates, so the variable must outlive the link. A null
    // variable ends the link.
    object = variable;
    objectSize = 0;
    if (!variable) return;
    if (range) setRangeAll(range[0], range[1], -1, -1, SIF_RANGE, true);
    setSel(*variable, true);
    // Last, because setRangeAll has just put its own step in place.
    if (range) step = range[2];
}

void ksScrollBar::linkMapObject(ksCtrlMap* entry) {
    linkObject(static_cast<int*>(entry->object), static_cast<int*>(entry->extra));
}

void ksScrollBar::updateScreen() {
    if (object) setSel(*static_cast<int*>(object), true);
}

void ksScrollBar::updateObject() {
    if (object) *static_cast<int*>(object) = position;
}

bool ksScrollBar::isModified() { return object && position != *static_cast<int*>(object); }

bool ksScrollBar::scroll(int code, int thumbPosition) {
    long long target = position;
    switch (code) {
        case SB_LINEUP:
            target = position - 1LL;
            break;
        case SB_LINEDOWN:
            target = position + 1LL;
            break;
        case SB_PAGEUP:
            target = static_cast<long long>(position) - step;
            break;
        case SB_PAGEDOWN:
            target = static_cast<long long>(position) + step;
            break;
        case SB_THUMBTRACK:
            target = thumbPosition;
            break;
        default:
            break;  // SB_THUMBPOSITION, SB_TOP, SB_BOTTOM, SB_ENDSCROLL
    }
    // Page down from 95 by 10 in 0..100 aims at 105 and stops at 100. The 64-bit target keeps such
    // sums from overflowing near the ends of int.
    int next = clamp(target, minimum, maximum);
    if (next != position) setSel(next, true);
    return true;
}
