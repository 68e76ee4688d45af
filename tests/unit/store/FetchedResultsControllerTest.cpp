/*
 * Checks that a FetchedResultsController over flagged items, sorted by ascending weight, follows
 * changes in its context that have not been saved. SetUp saves three items, two of them flagged,
 * and fetches once. Each change that touches the result is announced through didChangeContent only
 * when the scheduler runs pending work, once per turn. Changes to objects that stay outside the
 * result announce nothing, and a failed fetch leaves no result and sends no notices.
 */
#include "platform/store/FetchedResultsController.h"
#include "tests/unit/store/StoreFixture.h"

namespace zv::test {
namespace {

class FetchedResultsControllerTest : public StoreFixture {
protected:
    void SetUp() override {
        context = openStore();
        a = insertItem(*context, QStringLiteral("a"), true, 1);
        b = insertItem(*context, QStringLiteral("b"), true, 2);
        off = insertItem(*context, QStringLiteral("off"), false, 0);
        // save() returns an error only when it fails, so false means success. Draining lets the
        // save's outcome come back before the controller is built.
        ASSERT_FALSE(context->save());
        env.scheduler().runPending();

        FetchRequest request = items();
        request.predicate = Predicate::equals(QStringLiteral("flag"), true);
        request.sortDescriptors = {{QStringLiteral("weight"), true}};
        controller = std::make_unique<FetchedResultsController>(request, *context);
        controller->setDidChangeContent([this] { ++changes; });
        ASSERT_TRUE(controller->performFetch());
    }

    std::vector<ManagedObjectPtr> fetched() const { return controller->fetchedObjects().value(); }

    std::unique_ptr<ObjectContext> context;
    ManagedObjectPtr a, b, off;
    std::unique_ptr<FetchedResultsController> controller;
    int changes = 0;
};

TEST_F(FetchedResultsControllerTest, FollowsUnsavedChangesOfMembership) {
    EXPECT_EQ(fetched(), (std::vector<ManagedObjectPtr>{a, b}));

    // As the new-toggles window does: enable without saving.
    off->setValue(QStringLiteral("flag"), true);
    EXPECT_EQ(changes, 0);
    env.scheduler().runPending();
    EXPECT_EQ(changes, 1);
    // off has weight 0, so it sorts before a (1) and b (2).
    EXPECT_EQ(fetched(), (std::vector<ManagedObjectPtr>{off, a, b}));

    a->setValue(QStringLiteral("flag"), false);
    auto added = insertItem(*context, QStringLiteral("new"), true, 5);
    env.scheduler().runPending();
    // a leaving and new joining happen in the same turn and give a single notice.
    EXPECT_EQ(changes, 2) << "one turn, one notice";
    // new's weight of 5 places it after b's 2.
    EXPECT_EQ(fetched(), (std::vector<ManagedObjectPtr>{off, b, added}));
}

TEST_F(FetchedResultsControllerTest, FollowsOrderAndAttributesOfMembersOnly) {
    a->setValue(QStringLiteral("weight"), 9);
    env.scheduler().runPending();
    EXPECT_EQ(changes, 1);
    // a's weight of 9 moves it behind b's 2.
    EXPECT_EQ(fetched(), (std::vector<ManagedObjectPtr>{b, a}));

    // A recorded shortcut changes no order but still counts.
    b->setValue(QStringLiteral("info"), QVariantMap{{QStringLiteral("keyCode"), 1}});
    env.scheduler().runPending();
    EXPECT_EQ(changes, 2);

    // Outside the result and staying outside: nothing to tell.
    off->setValue(QStringLiteral("weight"), 7);
    env.scheduler().runPending();
    EXPECT_EQ(changes, 2);
}

TEST_F(FetchedResultsControllerTest, FailedFetchOffersNoResult) {
    // With the table gone, the refetch fails. After that the controller offers no result and
    // announces nothing, even for a member's change.
    rawSql(QStringLiteral("DROP TABLE Item"));
    QString error;
    EXPECT_FALSE(controller->performFetch(&error));
    EXPECT_FALSE(controller->fetchedObjects());
    EXPECT_FALSE(error.isEmpty());
    a->setValue(QStringLiteral("weight"), 9);
    env.scheduler().runPending();
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace zv::test
