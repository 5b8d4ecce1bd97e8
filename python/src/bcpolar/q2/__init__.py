"""The QIIME 2 plugin of bcpolar: ``qiime bcpolar ordinate`` takes a
FeatureTable[Frequency] or a DistanceMatrix and gives PCoAResults, which
``qiime emperor plot`` shows."""
