/*
 * Checks the observable fields of a session: their starting values, and when an assignment to one
 * of them notifies. The tests arm a scope with withObservationTracking, whose first function reads
 * a field and whose second counts the notifications, then assign and compare the count. Every test
 * builds its own session, so no value carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "desktop/note_session.h"

using namespace brim;

namespace {

// Arms a scope on one field, assigns `same` (its current value) then `other`, and counts the
// notifications after each.
struct FieldCase {
    const char* name;
    std::function<void()> read;
    std::function<bool()> assignSame;
    std::function<bool()> assignOther;
};

TEST(NoteSession, StartsClosedEmptyUnmeasuredAndCappedAt400) {
    const NoteSession session;
    EXPECT_FALSE(session.isEditing.peek());
    EXPECT_TRUE(session.draft.peek().isEmpty());
    EXPECT_EQ(session.contentHeight.peek(), 0);
    EXPECT_EQ(session.maximumHeight.peek(), 400);
}

TEST(NoteSession, EqualAssignmentNotifiesNobodyAndARealChangeDoes) {
    NoteSession session;
    // These two start empty and at 0, so they get known values that assignSame can repeat. The
    // other two repeat their starting values, false and 400.
    session.draft.set(QStringLiteral("brouillon"));
    session.contentHeight.set(100);
    const FieldCase cases[] = {
        {"isEditing", [&] { session.isEditing.get(); }, [&] { return session.isEditing.set(false); },
         [&] { return session.isEditing.set(true); }},
        {"draft", [&] { session.draft.get(); }, [&] { return session.draft.set(QStringLiteral("brouillon")); },
         [&] { return session.draft.set(QStringLiteral("autre")); }},
        {"contentHeight", [&] { session.contentHeight.get(); }, [&] { return session.contentHeight.set(100); },
         [&] { return session.contentHeight.set(100.4); }},
        {"maximumHeight", [&] { session.maximumHeight.get(); }, [&] { return session.maximumHeight.set(400); },
         [&] { return session.maximumHeight.set(320); }},
    };
    // The rows share one session, but each arms its own scope on its own field. The equal
    // assignment must come first, since the other one replaces the value it repeats.
    for (const FieldCase& c : cases) {
        int notified = 0;
        withObservationTracking(c.read, [&] { ++notified; });
        EXPECT_FALSE(c.assignSame()) << c.name;
        EXPECT_EQ(notified, 0) << c.name;
        EXPECT_TRUE(c.assignOther()) << c.name;
        EXPECT_EQ(notified, 1) << c.name;
    }
}

TEST(NoteSession, AScopeReadingOneFieldIgnoresTheOthers) {
    NoteSession session;
    int notified = 0;
    withObservationTracking([&] { session.isEditing.get(); }, [&] { ++notified; });
    session.draft.set(QStringLiteral("texte"));
    session.contentHeight.set(42);
    session.maximumHeight.set(200);
    EXPECT_EQ(notified, 0);
    // Shows that the scope was still armed during the three silent writes.
    session.isEditing.set(true);
    EXPECT_EQ(notified, 1);
}

}  // namespace
