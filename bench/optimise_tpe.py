#!/usr/bin/python3
"""Optuna's TPE on Branin and Hartmann6 at the budgets of quenlor-bench-optimise."""
import math
import statistics
import time

import optuna

optuna.logging.set_verbosity(optuna.logging.WARNING)


def branin(x):
    b, c, t = 5.1 / (4 * math.pi ** 2), 5 / math.pi, 1 / (8 * math.pi)
    return (x[1] - b * x[0] ** 2 + c * x[0] - 6) ** 2 + 10 * (1 - t) * math.cos(x[0]) + 10


ALPHA = [1.0, 1.2, 3.0, 3.2]
A = [[10, 3, 17, 3.5, 1.7, 8], [0.05, 10, 17, 0.1, 8, 14],
     [3, 3.5, 1.7, 10, 17, 8], [17, 8, 0.05, 10, 0.1, 14]]
P = [[0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886], [0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991],
     [0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.6650], [0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381]]


def hartmann6(x):
    return -sum(ALPHA[i] * math.exp(-sum(A[i][j] * (x[j] - P[i][j]) ** 2 for j in range(6))) for i in range(4))


CASES = [("branin", [(-5, 10), (0, 15)], branin, 0.397887, 8, 30),
         ("hartmann6", [(0, 1)] * 6, hartmann6, -3.32237, 12, 60)]

for name, bounds, f, minimum, initial, budget in CASES:
    regrets = []
    start = time.process_time()
    for seed in range(1, 6):
        sampler = optuna.samplers.TPESampler(seed=seed, n_startup_trials=initial)
        study = optuna.create_study(sampler=sampler)
        study.optimize(lambda t: f([t.suggest_float(f"x{j + 1}", lo, hi) for j, (lo, hi) in enumerate(bounds)]),
                       n_trials=budget)
        regrets.append(study.best_value - minimum)
    ms = (time.process_time() - start) * 1000
    print(f"tpe      {name:<9} budget {budget:2d} initial random {initial:2d} batch 1: regrets "
          + " ".join(f"{r:.4g}" for r in regrets) + f"  median {statistics.median(regrets):.4g}  ({ms:.0f} ms CPU)")
