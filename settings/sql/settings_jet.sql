-- Settings store: the tables of a Jet database.
-- One statement per paragraph, each ending with ";"; run once on the database.
-- Text columns compare without regard to case, as Jet compares them, so the
-- unique keys treat "Standard" and "STANDARD" as the same user.

CREATE TABLE Optionen (
    id COUNTER PRIMARY KEY,
    Bereich TEXT(255) NOT NULL,
    Schluessel TEXT(255) NOT NULL,
    Beschreibung MEMO
);

CREATE UNIQUE INDEX UX_Optionen_Bereich_Schluessel ON Optionen (Bereich, Schluessel);

CREATE TABLE Optionswerte (
    id LONG NOT NULL,
    Wert MEMO,
    Benutzer TEXT(255) NOT NULL,
    CONSTRAINT FK_Optionswerte_Optionen FOREIGN KEY (id) REFERENCES Optionen (id)
);

CREATE UNIQUE INDEX UX_Optionswerte_id_Benutzer ON Optionswerte (id, Benutzer);
