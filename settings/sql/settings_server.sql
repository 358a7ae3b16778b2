-- Settings store: the tables and the five stored procedures of a server
-- database. Batches are separated by GO; run once on the database.
-- Text columns use the database's case-insensitive collation, so the unique
-- keys treat "Standard" and "STANDARD" as the same user; values and
-- descriptions are ntext, so that no length cuts them short.

CREATE TABLE Optionen (
    id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    Bereich nvarchar(255) NOT NULL,
    Schluessel nvarchar(255) NOT NULL,
    Beschreibung ntext NULL,
    CONSTRAINT UQ_Optionen_Bereich_Schluessel UNIQUE (Bereich, Schluessel)
)
GO

CREATE TABLE Optionswerte (
    id int NOT NULL,
    Wert ntext NULL,
    Benutzer nvarchar(255) NOT NULL,
    CONSTRAINT UQ_Optionswerte_id_Benutzer UNIQUE (id, Benutzer),
    CONSTRAINT FK_Optionswerte_Optionen FOREIGN KEY (id) REFERENCES Optionen (id)
)
GO

-- The rows of one key for the user and the default user.
CREATE PROCEDURE as_Options_Exact
    @section nvarchar(255),
    @key nvarchar(255),
    @user nvarchar(255),
    @defaultuser nvarchar(255)
AS
SELECT Optionswerte.Wert, Optionen.Beschreibung, Optionswerte.Benutzer
FROM Optionen INNER JOIN Optionswerte ON Optionen.id = Optionswerte.id
WHERE Optionen.Bereich = @section AND Optionen.Schluessel = @key
  AND (Optionswerte.Benutzer = @user OR Optionswerte.Benutzer = @defaultuser)
GO

-- The user's own values of a section.
CREATE PROCEDURE as_Options_All
    @section nvarchar(255),
    @user nvarchar(255)
AS
SELECT Optionen.Schluessel, Optionswerte.Wert
FROM Optionen INNER JOIN Optionswerte ON Optionen.id = Optionswerte.id
WHERE Optionen.Bereich = @section AND Optionswerte.Benutzer = @user
GO

-- Removes the user's value of one key; the key row stays.
CREATE PROCEDURE aa_Optionen_KeyDelete
    @section nvarchar(255),
    @key nvarchar(255),
    @user nvarchar(255)
AS
DELETE FROM Optionswerte
WHERE Benutzer = @user
  AND id IN (SELECT id FROM Optionen WHERE Bereich = @section AND Schluessel = @key)
GO

-- Removes the user's values of a section; the key rows stay.
CREATE PROCEDURE aa_Optionen_SectionDelete
    @section nvarchar(255),
    @user nvarchar(255)
AS
DELETE FROM Optionswerte
WHERE Benutzer = @user
  AND id IN (SELECT id FROM Optionen WHERE Bereich = @section)
GO

-- Stores the user's value of a key, creating the key row with its
-- description when it is missing. All in one transaction that any error
-- rolls back whole; should two callers still race to add the same new key,
-- the unique key turns the loser's insert into an error (reported by the
-- settings store), never into a doubled row.
CREATE PROCEDURE aa_insertoption
    @section nvarchar(255),
    @key nvarchar(255),
    @value ntext,
    @user nvarchar(255),
    @desc ntext
AS
SET XACT_ABORT ON;
BEGIN TRANSACTION
INSERT INTO Optionen (Bereich, Schluessel, Beschreibung)
SELECT @section, @key, @desc
WHERE NOT EXISTS (SELECT id FROM Optionen WHERE Bereich = @section AND Schluessel = @key)
DELETE FROM Optionswerte
WHERE Benutzer = @user
  AND id IN (SELECT id FROM Optionen WHERE Bereich = @section AND Schluessel = @key)
INSERT INTO Optionswerte (id, Wert, Benutzer)
SELECT id, @value, @user FROM Optionen WHERE Bereich = @section AND Schluessel = @key
COMMIT TRANSACTION
GO
