"""scikit-learn's linear SVC on the samples and folds that the training-module
benchmark wrote: fits and predicts as the module does (z-scores from the
training samples with the sample deviation, constant columns scaled to 0, C = 1)
and compares the predictions with the module's files.

    python3 sklearn_linear_svc.py <benchmark folder> <repetitions>

Prints "key value" lines: split_seconds, cv_seconds (medians), split_agreement
and cv_agreement (equal predictions / samples).
"""
import os
import statistics
import sys
import time

import numpy as np
from sklearn.svm import SVC


def read_values(path):
    with open(path) as handle:
        return np.array([float(cell) for cell in handle.read().replace("\n", ",").split(",") if cell.strip()])


def zscore(train, test):
    mean = train.mean(axis=0)
    deviation = train.std(axis=0, ddof=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        scaled_train = np.nan_to_num((train - mean) / deviation, nan=0.0)
        scaled_test = np.nan_to_num((test - mean) / deviation, nan=0.0)
    return scaled_train, scaled_test


def fit_predict(train, labels, test):
    scaled_train, scaled_test = zscore(train, test)
    model = SVC(kernel="linear", C=1.0)
    model.fit(scaled_train, labels)
    return model.predict(scaled_test)


def median_seconds(repetitions, work):
    seconds = []
    result = None
    for _ in range(repetitions):
        start = time.perf_counter()
        result = work()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds), result


def main():
    folder, repetitions = sys.argv[1], int(sys.argv[2])
    features = np.loadtxt(os.path.join(folder, "features.csv"), delimiter=",")
    labels = read_values(os.path.join(folder, "labels.csv"))

    split_seconds, split_predicted = median_seconds(repetitions, lambda: fit_predict(features, labels, features))
    module_split = read_values(os.path.join(folder, "split", "predicted-labels.csv"))

    folds = []
    for fold in range(5):
        fold_folder = os.path.join(folder, "cv", "Fold%d" % fold)
        folds.append((np.loadtxt(os.path.join(fold_folder, "raw-training-features.csv"), delimiter=","),
                      read_values(os.path.join(fold_folder, "training-labels.csv")),
                      np.loadtxt(os.path.join(fold_folder, "raw-testing-features.csv"), delimiter=","),
                      read_values(os.path.join(fold_folder, "predicted-labels.csv"))))
    cv_seconds, cv_predicted = median_seconds(
        repetitions, lambda: [fit_predict(train, train_labels, test) for train, train_labels, test, _ in folds])
    cv_equal = sum(int(np.sum(predicted == fold[3])) for predicted, fold in zip(cv_predicted, folds))
    cv_total = sum(len(fold[3]) for fold in folds)

    print("split_seconds %.6f" % split_seconds)
    print("cv_seconds %.6f" % cv_seconds)
    print("split_agreement %d/%d" % (int(np.sum(split_predicted == module_split)), len(module_split)))
    print("cv_agreement %d/%d" % (cv_equal, cv_total))


if __name__ == "__main__":
    main()
