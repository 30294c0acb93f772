#include <gtest/gtest.h>

#include "engine/base/Log.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/UiTestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

class ImageViewTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        testsupport::savePng(dir.file("win/icon1.qtex"), 50, 30, testsupport::solid({9, 9, 9, 255}));
        testsupport::savePng(dir.file("sheet.qtex"), 64, 64, testsupport::solid({1, 2, 3, 255}));
        testsupport::writeText(dir.file("sheet.plist"),
                               "<plist><dict><key>frames</key><dict><key>x1.png</key><dict><key>frame</key>"
                               "<string>{{0,0},{12,14}}</string><key>sourceSize</key><string>{16,20}</string>"
                               "</dict></dict></dict></plist>");
        ASSERT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist", "sheet.qtex"), 1);
    }
};

}  // namespace

TEST_F(ImageViewTest, PicturesFromFilesAndFramesAndFailedLoadsKeepTheOldOne) {
    ImageView* v = ImageView::create("btn/normal.qtex");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->typeName(), "ImageView");
    EXPECT_EQ(v->imageName(), "btn/normal.qtex");
    EXPECT_EQ(v->getContentSize(), Size(40, 20));
    ASSERT_NE(v->renderer(), nullptr);
    EXPECT_EQ(v->renderer()->getTexture(), TextureCache::getInstance()->get("btn/normal.qtex"));
    // The picture fills the content rectangle whatever the widget's anchor.
    EXPECT_EQ(v->renderer()->getPosition(), Vec2(20, 10));

    v->loadTexture("win/icon1.qtex");
    EXPECT_EQ(v->imageName(), "win/icon1.qtex");
    EXPECT_EQ(v->getContentSize(), Size(50, 30));
    EXPECT_EQ(v->renderer()->getPosition(), Vec2(25, 15));

    LogCapture logs;
    v->loadTexture("win/none.qtex");
    EXPECT_TRUE(logs.contains("win/none.qtex"));
    EXPECT_EQ(v->imageName(), "win/icon1.qtex");
    EXPECT_EQ(v->getContentSize(), Size(50, 30));
    v->loadTexture("nope.png", TextureResType::PLIST);
    EXPECT_TRUE(logs.contains("nope.png"));
    EXPECT_EQ(v->imageName(), "win/icon1.qtex");

    v->loadTexture("x1.png", TextureResType::PLIST);
    EXPECT_EQ(v->imageName(), "x1.png");
    EXPECT_EQ(v->getContentSize(), Size(16, 20));  // the frame's untrimmed size
    EXPECT_EQ(v->renderer()->getSpriteFrame(), SpriteFrameCache::getInstance()->getSpriteFrameByName("x1.png"));
    EXPECT_EQ(v->getChildrenCount(), 1u);  // one picture, reused
}

TEST_F(ImageViewTest, FlipAndTintReachThePicture) {
    ImageView* v = ImageView::create();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getContentSize(), Size(0, 0));
    EXPECT_EQ(v->renderer(), nullptr);
    // No renderer exists yet, so the view has to keep both settings and pass them on when
    // loadTexture creates the picture.
    v->setFlippedX(true);
    v->setColor({10, 20, 30});
    v->loadTexture("btn/normal.qtex");  // settings made before the picture still apply
    ASSERT_NE(v->renderer(), nullptr);
    EXPECT_TRUE(v->renderer()->isFlippedX());
    EXPECT_EQ(v->renderer()->getColor(), (Color3B{10, 20, 30}));
    v->setFlippedX(false);
    v->setColor({1, 2, 3});
    EXPECT_FALSE(v->renderer()->isFlippedX());
    EXPECT_EQ(v->renderer()->getColor(), (Color3B{1, 2, 3}));
    // Children a layout adds draw above the picture.
    Node* child = Node::create();
    // With z -5 the child would sort behind a picture at 0; the picture must still come first in
    // the child list.
    v->addChild(child, -5);
    EXPECT_EQ(v->getChildren().front(), v->renderer());
}
