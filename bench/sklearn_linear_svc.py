"""The peer of the training-module benchmark: scikit-learn's linear SVC on the
same tables and folds, doing the same job as the module (read the tables from
their files, z-score with the training samples' mean and sample deviation,
constant columns scaled to 0, fit with C = 1, predict labels and decision
values, write them), and the comparison of its predictions with the module's.

    python3 sklearn_linear_svc.py tables <benchmark folder>
        writes the four real tables that ship with scikit-learn as two-class
        problems: <folder>/<table>/features.csv and labels.csv (-1 / 1)
    python3 sklearn_linear_svc.py compare <benchmark folder> <repetitions>
        times split training and five-fold validation on every table (one
        warm pass, then the median of the repetitions) and prints one
        "<table> <key> <value>" line per figure: split_seconds, cv_seconds,
        split_agreement, cv_agreement (equal predictions / samples), and
        "peak_kib <value>" (the process's peak resident memory).
"""
import os
import resource
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np
from sklearn import datasets
from sklearn.svm import SVC

# name: (loader, samples of the positive class)
TABLES = {
    "breast_cancer": (datasets.load_breast_cancer, lambda target: target == 1),
    "wine": (datasets.load_wine, lambda target: target == 0),
    "iris": (datasets.load_iris, lambda target: target == 2),
    "digits": (datasets.load_digits, lambda target: target >= 5),
}
FOLDS = 5


def write_tables(folder):
    for name, (loader, positive) in TABLES.items():
        data = loader()
        features, target = data.data, data.target
        if name == "iris":  # versicolor against virginica: the two that overlap
            keep = target > 0
            features, target = features[keep], target[keep]
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        np.savetxt(os.path.join(folder, name, "features.csv"), features, fmt="%.17g", delimiter=",")
        labels = np.where(positive(target), 1, -1)
        np.savetxt(os.path.join(folder, name, "labels.csv"), labels, fmt="%d")


def read_values(path):
    with open(path) as handle:
        return np.array([float(cell) for cell in handle.read().replace("\n", ",").split(",") if cell.strip()])


def fit_predict(train, labels, test, output):
    mean = train.mean(axis=0)
    deviation = train.std(axis=0, ddof=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        scaled_train = np.nan_to_num((train - mean) / deviation, nan=0.0, posinf=0.0, neginf=0.0)
        scaled_test = np.nan_to_num((test - mean) / deviation, nan=0.0, posinf=0.0, neginf=0.0)
    model = SVC(kernel="linear", C=1.0)
    model.fit(scaled_train, labels)
    predicted = model.predict(scaled_test)
    distances = model.decision_function(scaled_test)
    np.savetxt(output + "-labels.csv", predicted, fmt="%.17g")
    np.savetxt(output + "-distances.csv", distances, fmt="%.17g")
    return predicted


def split_run(table, scratch):
    features = np.loadtxt(os.path.join(table, "features.csv"), delimiter=",", ndmin=2)
    labels = np.loadtxt(os.path.join(table, "labels.csv"))
    return fit_predict(features, labels, features, os.path.join(scratch, "split"))


def cv_run(table, scratch, test_rows):
    features = np.loadtxt(os.path.join(table, "features.csv"), delimiter=",", ndmin=2)
    labels = np.loadtxt(os.path.join(table, "labels.csv"))
    predictions = []
    for fold, rows in enumerate(test_rows):
        train = np.ones(len(labels), dtype=bool)
        train[rows] = False
        predictions.append(fit_predict(features[train], labels[train], features[rows],
                                       os.path.join(scratch, "fold%d" % fold)))
    return predictions


def fold_rows(table, features):
    """The table rows (by value) that each of the module's folds tested."""
    where = {}
    for index, row in enumerate(features):
        where.setdefault(row.tobytes(), []).append(index)
    folds = []
    for fold in range(FOLDS):
        tested = np.loadtxt(os.path.join(table, "cv", "Fold%d" % fold, "raw-testing-features.csv"), delimiter=",",
                            ndmin=2)
        folds.append([where[row.tobytes()].pop(0) for row in tested])
    return folds


def median_seconds(repetitions, scratch, work):
    """One warm pass, then the median of the repetitions, each writing new files."""
    work(tempfile.mkdtemp(dir=scratch))
    seconds = []
    result = None
    for _ in range(repetitions):
        output = tempfile.mkdtemp(dir=scratch)
        start = time.perf_counter()
        result = work(output)
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds), result


def compare(folder, repetitions):
    scratch = tempfile.mkdtemp(prefix="tevra-sklearn-")
    for name in TABLES:
        table = os.path.join(folder, name)
        features = np.loadtxt(os.path.join(table, "features.csv"), delimiter=",", ndmin=2)
        rows = fold_rows(table, features)
        split_seconds, split_predicted = median_seconds(repetitions, scratch, lambda out: split_run(table, out))
        cv_seconds, cv_predicted = median_seconds(repetitions, scratch, lambda out: cv_run(table, out, rows))

        module_split = read_values(os.path.join(table, "split-test", "predicted-labels.csv"))
        module_folds = [read_values(os.path.join(table, "cv", "Fold%d" % fold, "predicted-labels.csv"))
                        for fold in range(FOLDS)]
        cv_equal = sum(int(np.sum(ours == theirs)) for ours, theirs in zip(cv_predicted, module_folds))
        print("%s split_seconds %.6f" % (name, split_seconds))
        print("%s cv_seconds %.6f" % (name, cv_seconds))
        print("%s split_agreement %d/%d" % (name, int(np.sum(split_predicted == module_split)), len(module_split)))
        print("%s cv_agreement %d/%d" % (name, cv_equal, len(features)))
    shutil.rmtree(scratch)
    print("peak_kib %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


def main():
    if sys.argv[1] == "tables":
        write_tables(sys.argv[2])
    else:
        compare(sys.argv[2], int(sys.argv[3]))


if __name__ == "__main__":
    main()
