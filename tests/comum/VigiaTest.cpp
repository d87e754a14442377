// The watcher: its action runs at the deadline, at once when brought
// forward, and never once the work has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "comum/Vigia.h"

namespace {

using namespace std::chrono_literals;

TEST(Vigia, TheEndBeforeTheDeadlineRunsNothing) {
    std::atomic<int> vezes = 0;
    {
        comum::Vigia v(1h, [&] { ++vezes; });
        EXPECT_FALSE(v.Terminou());
        v.Termina();
        EXPECT_TRUE(v.Terminou());
        EXPECT_TRUE(v.Espera(0s));
        // Too late: the work has ended.
        v.Antecipa();
        v.Para();
        EXPECT_FALSE(v.Passou());
    }
    EXPECT_EQ(vezes, 0);
}

TEST(Vigia, TheDeadlineRunsTheActionOnce) {
    for (const bool antecipa : {false, true}) {
        SCOPED_TRACE(antecipa ? "brought forward" : "the deadline");
        std::promise<void> rodou;
        std::atomic<int> vezes = 0;
        comum::Vigia v(antecipa ? std::chrono::steady_clock::duration(1h)
                                : std::chrono::steady_clock::duration(0s),
                       [&] {
                           if (++vezes == 1) {
                               rodou.set_value();
                           }
                       });
        if (antecipa) {
            v.Antecipa();
            v.Antecipa();
        }
        rodou.get_future().wait();
        EXPECT_FALSE(v.Espera(0s));
        v.Para();
        EXPECT_TRUE(v.Passou());
        EXPECT_EQ(vezes, 1);
    }
}

// The action may wait for the end itself, e.g. to act again and again.
TEST(Vigia, TheActionWaitsForTheEnd) {
    std::atomic<int> vezes = 0;
    std::promise<void> duas;
    comum::Vigia* vigia = nullptr;
    std::promise<void> pronto;
    auto feito = pronto.get_future().share();
    comum::Vigia v(0s, [&] {
        feito.wait();
        do {
            if (++vezes == 2) {
                duas.set_value();
            }
        } while (!vigia->Espera(1ms));
    });
    vigia = &v;
    pronto.set_value();
    duas.get_future().wait();
    v.Para();
    EXPECT_GE(vezes, 2);
}

}  // namespace
