#include "Zel_Varnis/panel/ItemIdentifiable/ItemIdentifiable.h"

#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

namespace zv::testviews {
class ProbeView : public QWidget {
    Q_OBJECT
};
class LonelyView : public QWidget {
    Q_OBJECT
};
} // namespace zv::testviews

using namespace zv;
using testviews::ProbeView;

TEST(ItemIdentifiable, IdentifierIsTheBareTypeName) {
    EXPECT_EQ(ItemIdentifiable::identifier<ProbeView>(), "ProbeView");
}

TEST(ItemIdentifiable, LastObjectOfTheTypeWinsWhateverItsPosition) {
    QPointer<QObject> helper, first, second;
    QObject owner;
    ItemIdentifiable::registerResource("ProbeView", [&](QObject* o) {
        EXPECT_EQ(o, &owner);
        auto* h = new QObject; // e.g. a controller object at the top level
        auto* a = new ProbeView;
        auto* b = new ProbeView;
        helper = h;
        first = a;
        second = b;
        return QList<QObject*>{a, h, b};
    });
    std::unique_ptr<ProbeView> view(ItemIdentifiable::instantiate<ProbeView>(&owner));
    EXPECT_EQ(view.get(), second.data());
    EXPECT_TRUE(first.isNull()); // the objects not returned are not leaked
    EXPECT_TRUE(helper.isNull());
}

TEST(ItemIdentifiableDeathTest, MissingResourceStopsTheProgram) {
    EXPECT_DEATH(ItemIdentifiable::instantiate<testviews::LonelyView>(nullptr), "LonelyView");
}

#include "ItemIdentifiableTest.moc"
