// Floating score labels: reuse of finished labels, the pool limit of 10, the delays and the
// lifetimes they give, labels that move together, and the labels a FloatScore frees.
#include <string>
#include <vector>

#include "actors/FloatScore.h"
#include "arcade_fixture.h"

using namespace engine;
using arcade::childrenOfType;

namespace {

// Puts labels on a running layer, steps frames and watches each label go from the layer to the
// pool and back. Labels are found as children of the layer while shown and in labelPool once
// finished, so a test compares pointers to prove reuse and reference counts to prove ownership.
// Timing is counted in frames of 1/60 s: the shortest label lives 2.63 s, which is 157.8 frames,
// so it is gone after 158.
constexpr Color3B kGreen{0, 255, 0};
constexpr Color3B kRed{255, 0, 0};

class FloatScoreTest : public arcade::ArcadeTest {
protected:
    // The layer has to be in the running scene before labels are added, since stepping frames is
    // what advances them.
    void SetUp() override {
        ArcadeTest::SetUp();
        Scene* scene = Scene::create();
        parent_ = Layer::create();
        scene->addChild(parent_);
        start<Layer>(scene);
        scores_ = new FloatScore(parent_);
    }
    // The fixture owns one reference to scores_ and drops it while the base fixture is still up,
    // so the pooled labels go before the base is torn down.
    void TearDown() override {
        scores_->release();
        ArcadeTest::TearDown();
    }
    std::vector<ui::TextBMFont*> shown() const { return childrenOfType<ui::TextBMFont>(parent_); }

    Layer* parent_ = nullptr;
    FloatScore* scores_ = nullptr;
};

TEST_F(FloatScoreTest, AFinishedLabelIsReusedWithNewTextColourAndPlace) {
    EXPECT_EQ(scores_->poolLimit, 10);
    scores_->putFloatScore("+10", Vec2(100, 100), kGreen, 0.01f);
    ASSERT_EQ(shown().size(), 1u);
    ui::TextBMFont* label = shown()[0];
    EXPECT_EQ(label->fntFile(), "fonts/FZHuPo-M04S.fnt");
    EXPECT_EQ(label->getLocalZOrder(), 11);
    EXPECT_EQ(label->getString(), "+10");
    ASSERT_NE(label->font(), nullptr) << "the font asset loads";
    EXPECT_GT(label->getContentSize().width, 0);
    frames(1);
    // Counted one frame after the label was put up, the same moment as in the second round below,
    // so that the two counts can be compared.
    const uint32_t refsWhileShown = label->referenceCount();

    frames(157);  // 2.63 s
    EXPECT_TRUE(shown().empty());
    ASSERT_EQ(scores_->labelPool.size(), 1u);
    EXPECT_EQ(scores_->labelPool[0], label);
    EXPECT_EQ(label->getParent(), nullptr);
    EXPECT_EQ(label->getOpacity(), 0);

    scores_->putFloatScore("-20", Vec2(300, 200), kRed, 0.01f);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0], label) << "the same object";
    EXPECT_TRUE(scores_->labelPool.empty());
    EXPECT_EQ(label->getString(), "-20");
    EXPECT_EQ(label->getColor(), kRed);
    EXPECT_EQ(label->getPosition(), Vec2(300, 200));
    EXPECT_EQ(label->getOpacity(), 255);
    EXPECT_EQ(label->getLocalZOrder(), 11);
    frames(1);
    EXPECT_EQ(label->referenceCount(), refsWhileShown) << "the pool's reference went to the parent";

    // With the frame above this makes 158 again, so a reused label lives exactly as long as a new
    // one.
    frames(157);
    EXPECT_EQ(scores_->labelPool.size(), 1u);
}

TEST_F(FloatScoreTest, ElevenFinishingLeaveTenInThePool) {
    std::vector<ui::TextBMFont*> labels;
    for (int i = 0; i < 11; ++i) scores_->putFloatScore(std::to_string(i).c_str(), Vec2(50.0f * i, 100), kGreen, 0.01f);
    labels = shown();
    ASSERT_EQ(labels.size(), 11u) << "a new label for each while the pool is empty";
    // The test's own reference keeps the label the pool turns away alive, so that its count can
    // still be read.
    for (ui::TextBMFont* l : labels) l->retain();

    frames(158);
    EXPECT_TRUE(shown().empty());
    ASSERT_EQ(scores_->labelPool.size(), 10u);
    int destroyedSoon = 0;
    for (ui::TextBMFont* l : labels) {
        bool pooled = std::find(scores_->labelPool.begin(), scores_->labelPool.end(), l) != scores_->labelPool.end();
        // Pool plus test makes 2. The label that found the pool full has the test's reference
        // alone, 1.
        EXPECT_EQ(l->referenceCount(), pooled ? 2u : 1u);
        destroyedSoon += !pooled;
        l->release();
    }
    EXPECT_EQ(destroyedSoon, 1);

    // The pool hands out the label returned last first.
    ui::TextBMFont* last = scores_->labelPool.back().get();
    scores_->putFloatScore("+1", Vec2(0, 0), kGreen, 0.01f);
    EXPECT_EQ(shown().at(0), last);
    EXPECT_EQ(scores_->labelPool.size(), 9u);
}

TEST_F(FloatScoreTest, DelaysKeepTheLabelHiddenThenItRisesAndFades) {
    struct Case {
        float delay;
        int hiddenUntil;  // frames during which opacity stays at 1 or below and the label stands
        int lifetime;     // frames until it is back in the pool
    };
    // Lifetimes: 0.01 + delay + 0.01 + 2.6 s, i.e. 2.63 s and 3.22 s.
    for (Case c : {Case{0.01f, 1, 158}, Case{0.6f, 36, 194}}) {
        SCOPED_TRACE(c.delay);
        const Vec2 p(400, 150);
        scores_->putFloatScore("+500", p, kGreen, c.delay);
        // The second case takes the first case's label out of the pool, so one label is shown in
        // each round.
        ui::TextBMFont* label = shown().back();
        frames(c.hiddenUntil);
        EXPECT_LE(label->getOpacity(), 1);
        EXPECT_EQ(label->getPosition(), p) << "stands while the delay runs";
        frames(3);
        EXPECT_GT(label->getOpacity(), 200) << "shows after the delay";
        frames(12);
        EXPECT_GT(label->getPositionY(), p.y);
        // Rises for 1.3 s to (x + 10, y + 60), then stands while it keeps fading.
        frames(78);
        EXPECT_EQ(label->getPosition(), Vec2(p.x + 10, p.y + 60));
        EXPECT_GT(label->getOpacity(), 0);
        // Steps to one frame before the end. For the 0.01 s delay: 158 - 1 - 3 - 12 - 78 - 1 = 63,
        // so 157 frames have run. For 0.6 s: 194 - 36 - 3 - 12 - 78 - 1 = 64, so 193 have run.
        frames(c.lifetime - c.hiddenUntil - 3 - 12 - 78 - 1);
        EXPECT_EQ(label->getParent(), parent_) << "still running one frame before its end";
        frames(1);
        EXPECT_EQ(label->getParent(), nullptr);
        EXPECT_EQ(scores_->labelPool.back(), label);
    }
}

TEST_F(FloatScoreTest, TwoLabelsAtOnePointAreSeparateAndMoveTogether) {
    scores_->putFloatScore("+10", Vec2(200, 200), kGreen, 0.01f);
    scores_->putFloatScore("+10", Vec2(200, 200), kGreen, 0.01f);
    std::vector<ui::TextBMFont*> labels = shown();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_NE(labels[0], labels[1]);
    // Ten checks of ten frames reach frame 100, past the rise but before the end at 158, so both
    // labels are still on the layer.
    for (int i = 0; i < 10; ++i) {
        frames(10);
        EXPECT_EQ(labels[0]->getPosition(), labels[1]->getPosition());
        EXPECT_EQ(labels[0]->getOpacity(), labels[1]->getOpacity());
    }
}

TEST_F(FloatScoreTest, DestructionReleasesThePooledLabels) {
    scores_->putFloatScore("+10", Vec2(10, 10), kGreen, 0.01f);
    frames(158);
    ASSERT_EQ(scores_->labelPool.size(), 1u);
    ui::TextBMFont* pooled = scores_->labelPool[0].get();
    // Without this reference the label would be freed along with the pool, and its count could not
    // be read afterwards.
    pooled->retain();
    EXPECT_EQ(pooled->referenceCount(), 2u);
    scores_->release();
    // A new object takes the old one's place because TearDown releases scores_ once more.
    scores_ = new FloatScore(parent_);
    EXPECT_EQ(pooled->referenceCount(), 1u);
    pooled->release();
}

}  // namespace
