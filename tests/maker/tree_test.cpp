/*
 * Tests a balanced tree whose links live inside the caller's records: the tree gets a comparison
 * function and the offset of the node in the record, and hands out record pointers. Random
 * operations are mirrored in a std::set, and a recursive check verifies the colour and height
 * rules along the way. Further tests cover equal keys and a teardown whose callback frees the
 * records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <random>
#include <set>
#include <vector>

#include "maker/arbel/tree.h"

namespace {

// The node does not sit first, as in the label renderer's property records.
struct Rec {
    int key;
    int pad[5];
    tree_node node;
    int visits = 0;
};

int cmpRec(const void* a, const void* b)
{
    // Compares without subtracting, which could overflow for keys far apart; for 3 and 5 the
    // result is 0 - 1 = -1.
    int x = static_cast<const Rec*>(a)->key, y = static_cast<const Rec*>(b)->key;
    return (x > y) - (x < y);
}

// Black height of a subtree, or -1 when a rule of the left-leaning red-black tree is broken.
int blackHeight(const tree_node* n)
{
    // An empty subtree counts as one black level, so a single black node has height 2.
    if (!n)
        return 1;
    // The lowest bit of the right link holds the node's own colour, so it must be masked off
    // before the link is followed. This works because nodes lie at even addresses.
    auto* r = reinterpret_cast<const tree_node*>(n->n_right_red & ~uintptr_t(1));
    auto isRed = [](const tree_node* x) { return x && (x->n_right_red & 1); };
    if (isRed(r))
        return -1;  // red links lean left
    if (isRed(n) && isRed(n->n_left))
        return -1;  // no two reds in a row
    int hl = blackHeight(n->n_left), hr = blackHeight(r);
    // A broken right side needs no test of its own: its -1 differs from any valid left height.
    if (hl < 0 || hl != hr)
        return -1;
    return hl + (isRed(n) ? 0 : 1);
}

// The walk visits records in key order, so the result can be compared directly with a sorted set.
std::vector<int> keys(const tree& t)
{
    std::vector<int> out;
    tree_walk(&t, [](void* r, void* a, void*) { static_cast<std::vector<int>*>(a)->push_back(static_cast<Rec*>(r)->key); },
              &out, nullptr);
    return out;
}

}  // namespace

TEST(Tree, RandomInsertsAndDeletesMatchASetAndStayBalanced)
{
    // The vector must not grow afterwards, since the tree links the records in place and moving
    // them would break it.
    std::vector<Rec> recs(2000);
    for (int i = 0; i < 2000; ++i)
        recs[i].key = i;
    tree t;
    tree_init(&t, cmpRec, offsetof(Rec, node));
    std::set<int> model;
    // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // With ten steps per key on average, inserts of present keys and deletes of absent ones both
    // occur often.
    for (int step = 0; step < 20000; ++step) {
        Rec& r = recs[rng() % recs.size()];
        if (rng() % 2) {
            int err = tree_insert(&t, &r);
            EXPECT_EQ(err, model.insert(r.key).second ? 0 : EEXIST);
        } else {
            void* gone = tree_delete(&t, &r);
            EXPECT_EQ(gone != nullptr, model.erase(r.key) == 1);
        }
        // The check visits the whole tree, so it runs only on every thousandth step.
        if (step % 1000 == 0) {
            ASSERT_GT(blackHeight(t.t_root), 0) << step;
        }
    }
    EXPECT_EQ(t.t_nodes, model.size());
    EXPECT_EQ(keys(t), std::vector<int>(model.begin(), model.end()));
    Rec probe{};
    for (int k : {0, 500, 1999}) {
        probe.key = k;
        void* found = tree_lookup(&t, &probe);
        EXPECT_EQ(found != nullptr, model.count(k) == 1);
        if (found) {
            // Lookup must return the stored record, not the probe, which only lends its key.
            EXPECT_EQ(found, &recs[k]);
        }
    }
}

TEST(Tree, TryInsertReturnsTheStoredEqualRecord)
{
    Rec a{}, b{};
    a.key = b.key = 3;
    tree t;
    tree_init(&t, cmpRec, offsetof(Rec, node));
    EXPECT_EQ(tree_try_insert(&t, &a), nullptr);
    // The refused record is not linked in; the caller gets the one already there.
    EXPECT_EQ(tree_try_insert(&t, &b), &a);
    EXPECT_EQ(t.t_nodes, 1u);
    EXPECT_EQ(tree_delete(&t, &b), &a);  // an equal probe removes the stored record
    EXPECT_EQ(tree_delete(&t, &b), nullptr);
    tree_fini(&t);
}

TEST(Tree, TeardownHandsOverEveryRecordEvenWhenTheCallbackDeletesOrFrees)
{
    for (bool callbackDeletes : {false, true}) {
        tree t;
        tree_init(&t, cmpRec, offsetof(Rec, node));
        for (int i = 0; i < 100; ++i) {
            Rec* r = new Rec{};
            // 7 and 100 share no factor, so this gives each key from 0 to 99 once, in mixed order:
            // 0, 7, up to 98, then 5.
            r->key = i * 7 % 100;
            ASSERT_EQ(tree_insert(&t, r), 0);
        }
        int freed = 0;
        // Carries the state that the captureless callback needs; a null tree selects the round
        // that only frees.
        struct Arg {
            tree* t;
            int* freed;
        } arg{callbackDeletes ? &t : nullptr, &freed};
        tree_teardown(&t, [](void* r, void* a) {
            auto* ctx = static_cast<Arg*>(a);
            if (ctx->t) {
                EXPECT_EQ(tree_delete(ctx->t, r), nullptr);  // already taken out
            }
            ++*ctx->freed;
            // The record is gone after this, so the teardown must have read all it needs from it
            // before the call.
            delete static_cast<Rec*>(r);
        }, &arg);
        EXPECT_EQ(freed, 100);
        EXPECT_EQ(t.t_root, nullptr);
        EXPECT_EQ(t.t_nodes, 0u);
        tree_fini(&t);
    }
}
