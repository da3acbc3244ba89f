#include "reference_model.h"

#include <bit>
#include <cmath>

namespace {

// The reference arithmetic, modelled: each single-precision operation is computed in double and
// rounded to float once, which gives the correctly rounded float result of + - * / (a double
// holds more than twice the bits of a float's significand). The math-function expressions are
// evaluated in double and rounded where they are stored. The rounding goes through a volatile
// float, so that it happens in the builds that evaluate in x87 registers too (whose 64-bit
// significand is also more than twice a float's).
float stored(double value) {
    volatile float rounded = static_cast<float>(value);
    return rounded;
}
float add(float a, float b) { return stored(static_cast<double>(a) + b); }
float sub(float a, float b) { return stored(static_cast<double>(a) - b); }
float mul(float a, float b) { return stored(static_cast<double>(a) * b); }
float quo(float a, float b) { return stored(static_cast<double>(a) / b); }

const float t0 = std::bit_cast<float>(0x3EFFFFF8u);
const float t1 = std::bit_cast<float>(0x3F000004u);
const float t2 = 2.0f;

float other_multiplier(float t) { return t == t0 ? t1 : t0; }

void model_array_statements(float* e, float t, float last_divisor, bool divide_last) {
    e[0] = mul(sub(add(add(e[0], e[1]), e[2]), e[3]), t);
    e[1] = mul(add(sub(add(e[0], e[1]), e[2]), e[3]), t);
    e[2] = mul(add(add(sub(e[0], e[1]), e[2]), e[3]), t);
    const float last = add(add(add(-e[0], e[1]), e[2]), e[3]);
    e[3] = divide_last ? quo(last, last_divisor) : mul(last, t);
}

float model_atan_step(float a, float x, float y, float t) {
    const double denominator =
        std::cos(static_cast<double>(add(x, y))) + std::cos(static_cast<double>(sub(x, y))) - 1.0;
    const double argument = static_cast<double>(t2) * std::sin(static_cast<double>(a)) *
                            std::cos(static_cast<double>(a)) / denominator;
    return stored(static_cast<double>(t) * std::atan(argument));
}

}  // namespace

ModelRun model_whetstones(int passes) {
    const int s = 100;
    ModelRun run{};
    float e[4] = {1.0f, -1.0f, -1.0f, -1.0f};
    float t = t0;
    for (int p = 0; p < passes; p++, t = other_multiplier(t)) {
        for (int i = 0; i < 120 * s; i++) model_array_statements(e, t, 0.0f, false);
    }
    run.check[1] = e[3];

    t = t0;
    for (int p = 0; p < passes; p++, t = other_multiplier(t)) {
        for (int i = 0; i < 14 * s * 6; i++) model_array_statements(e, t, t2, true);
    }
    run.check[2] = e[3];

    int j = 1;
    for (int i = 0; i < passes * 345 * s; i++) {
        j = (j == 1) ? 2 : 3;
        j = (j > 2) ? 0 : 1;
        j = (j < 1) ? 1 : 0;
    }
    run.check[3] = static_cast<float>(j);

    e[0] = 6.0f;  // N4 keeps j, k, l at 1, 2, 3 and stores 6 into e[1] and e[0]
    e[1] = 6.0f;
    run.check[4] = add(e[0], e[1]);

    float x = 0.5f;
    float y = 0.5f;
    t = t0;
    for (int p = 0; p < passes; p++, t = other_multiplier(t)) {
        for (int i = 1; i < 32 * s; i++) {
            x = model_atan_step(x, x, y, t);
            y = model_atan_step(y, x, y, t);
        }
    }
    run.check[5] = y;

    x = y = 1.0f;
    float z = 1.0f;
    for (int i = 0; i < passes * 899 * s; i++) {
        x = y;
        y = z;
        x = mul(t0, add(x, y));
        y = mul(t1, add(x, y));
        z = quo(add(x, y), t2);
    }
    run.check[6] = z;

    e[0] = 1.0f;
    e[1] = 2.0f;
    e[2] = 3.0f;
    for (int i = 0; i < passes * 616 * s; i++) {
        e[0] = e[1];
        e[1] = e[2];
        e[2] = e[0];
    }
    run.check[7] = e[2];

    x = 0.75f;
    for (int i = 0; i < passes * 93 * s; i++) {
        x = stored(std::sqrt(std::exp(std::log(static_cast<double>(x)) / static_cast<double>(t1))));
    }
    run.check[8] = x;

    run.sum = 0.0f;
    for (int section = 1; section <= 8; section++) run.sum = add(run.sum, run.check[section]);
    return run;
}
