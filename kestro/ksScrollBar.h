// A scroll bar control bound to an int position, with a range, a page step
// and an optional partner (the item with the next id) showing the position.
#pragma once

#include <windows.h>

#include "ksControl.h"

class ksScrollBar : public ksControl {
public:
    ksScrollBar(ksWin* parentObject, int childId, long styleBits);
    ~ksScrollBar() override;

    void linkMapObject(ksCtrlMap* entry) override;
    // Resets range 0..100, position 50 and step 10, then finds the partner.
    void joinPartner() override;
    void updateObject() override;
    void updateScreen() override;
    bool isModified() override;

    bool create();
    // Refuses a position outside the range.
    bool setSel(int newPosition, bool redraw);
    bool setRangeAll(int newMinimum, int newMaximum, int newPosition, int page, unsigned mask, bool redraw);
    using ksControl::linkObject;
    // range, when given, holds minimum, maximum and page step.
    void linkObject(int* variable, int* range);
    // One scroll request of the user; always handled.
    bool scroll(int code, int thumbPosition);

    int bar;
    int position;
    int minimum;
    int maximum;
    int step;
};
