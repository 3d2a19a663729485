"""The peer of the training-module benchmark: scikit-learn's linear SVC on the
same tables and folds, doing the same job as the module (read the tables from
their files, z-score with the training samples' mean and sample deviation,
constant columns scaled to 0, fit, predict labels and decision values, write
them), and the comparison of its predictions with the module's.

Two settings, as the module runs them:
  fixed  C = 1;
  grid   C searched over the module's grid 2^-5, 2^-4, ..., 2^0 by five-fold
         cross-validation inside the training samples, with the module's
         balanced folds (the j-th sample of each class, in row order, is
         tested in fold j mod 5), the C of the fewest misclassified samples
         (the smallest on a tie), then a fit on all training samples.

    python3 sklearn_linear_svc.py tables <benchmark folder>
        writes the four real tables that ship with scikit-learn as two-class
        problems: <folder>/<table>/features.csv and labels.csv (-1 / 1)
    python3 sklearn_linear_svc.py serve <benchmark folder>
        answers one line on standard output for each line on standard
        input, until its input ends:
          run <table> <setting> <split|cv>
              one run (split training, or five-fold validation on the
              module's own fold files <table>/cv-<setting>/Fold<k>/
              raw-training-features.csv, training-labels.csv and
              raw-testing-features.csv, so both sides train on the same rows
              in the same order), writing new files: "<seconds> <voluntary>
              <involuntary>", its wall seconds and the context switches of
              this process during it
          agree <table> <setting>
              "<split> <cv>": equal predictions / samples of the last runs
              against the module's files (<table>/split-test-<setting>/
              predicted-labels.csv and the folds' predicted-labels.csv)
          peak
              the process's peak resident memory in KiB
"""
import os
import resource
import shutil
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
GRID = [2.0 ** power for power in range(-5, 1)]
SETTINGS = ("fixed", "grid")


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


def read_table(path):
    return np.loadtxt(path, delimiter=",", ndmin=2)


def balanced_folds(labels):
    """Fold of every row: the j-th sample of each class goes to fold j mod 5."""
    folds = np.empty(len(labels), dtype=int)
    for label in (-1, 1):
        rows = np.flatnonzero(labels == label)
        folds[rows] = np.arange(len(rows)) % FOLDS
    return folds


def searched_c(scaled, labels):
    folds = balanced_folds(labels)
    errors = np.zeros(len(GRID), dtype=int)
    for fold in range(FOLDS):
        tested = folds == fold
        for index, c in enumerate(GRID):
            model = SVC(kernel="linear", C=c).fit(scaled[~tested], labels[~tested])
            errors[index] += int(np.sum(model.predict(scaled[tested]) != labels[tested]))
    return GRID[int(np.argmin(errors))]


def fit_predict(train, labels, test, output, setting):
    mean = train.mean(axis=0)
    deviation = train.std(axis=0, ddof=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        scaled_train = np.nan_to_num((train - mean) / deviation, nan=0.0, posinf=0.0, neginf=0.0)
        scaled_test = np.nan_to_num((test - mean) / deviation, nan=0.0, posinf=0.0, neginf=0.0)
    c = 1.0 if setting == "fixed" else searched_c(scaled_train, labels)
    model = SVC(kernel="linear", C=c)
    model.fit(scaled_train, labels)
    predicted = model.predict(scaled_test)
    distances = model.decision_function(scaled_test)
    np.savetxt(output + "-labels.csv", predicted, fmt="%.17g")
    np.savetxt(output + "-distances.csv", distances, fmt="%.17g")
    return predicted


def split_run(table, scratch, setting):
    features = read_table(os.path.join(table, "features.csv"))
    labels = np.loadtxt(os.path.join(table, "labels.csv"))
    return fit_predict(features, labels, features, os.path.join(scratch, "split"), setting)


def cv_run(table, scratch, setting):
    predictions = []
    for fold in range(FOLDS):
        folder = os.path.join(table, "cv-" + setting, "Fold%d" % fold)
        train = read_table(os.path.join(folder, "raw-training-features.csv"))
        labels = read_values(os.path.join(folder, "training-labels.csv"))
        test = read_table(os.path.join(folder, "raw-testing-features.csv"))
        predictions.append(fit_predict(train, labels, test, os.path.join(scratch, "fold%d" % fold), setting))
    return predictions


def serve(folder):
    scratch = tempfile.mkdtemp(prefix="tevra-sklearn-")
    last = {}
    try:
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            if words[0] == "run":
                name, setting, task = words[1:4]
                table = os.path.join(folder, name)
                output = tempfile.mkdtemp(dir=scratch)
                work = split_run if task == "split" else cv_run
                before = resource.getrusage(resource.RUSAGE_SELF)
                start = time.perf_counter()
                last[(name, setting, task)] = work(table, output, setting)
                seconds = time.perf_counter() - start
                after = resource.getrusage(resource.RUSAGE_SELF)
                reply = "%.6f %d %d" % (seconds, after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw)
            elif words[0] == "agree":
                name, setting = words[1:3]
                table = os.path.join(folder, name)
                module_split = read_values(os.path.join(table, "split-test-" + setting, "predicted-labels.csv"))
                module_folds = [read_values(os.path.join(table, "cv-" + setting, "Fold%d" % fold,
                                                         "predicted-labels.csv")) for fold in range(FOLDS)]
                split_predicted = last[(name, setting, "split")]
                cv_predicted = last[(name, setting, "cv")]
                cv_equal = sum(int(np.sum(ours == theirs)) for ours, theirs in zip(cv_predicted, module_folds))
                samples = len(np.loadtxt(os.path.join(table, "labels.csv")))
                reply = "%d/%d %d/%d" % (int(np.sum(split_predicted == module_split)), len(module_split), cv_equal,
                                         samples)
            elif words[0] == "peak":
                reply = "%d" % peak_kib()
            else:
                reply = "unknown command " + words[0]
            print(reply, flush=True)
    finally:
        shutil.rmtree(scratch)


def peak_kib():
    """The process's own peak resident memory. (getrusage's ru_maxrss of a
    process started by another counts the starting process's memory at the
    fork.)"""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def main():
    if sys.argv[1] == "tables":
        write_tables(sys.argv[2])
    else:
        serve(sys.argv[2])


if __name__ == "__main__":
    main()
